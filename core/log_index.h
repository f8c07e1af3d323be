// The log's index: a cache beside the log that lets a reader read only the parts of the log whose times
// meet the period it asks about. The log is cut at line ends into blocks; for each the index keeps the
// lowest and highest timestamp of its rows and, at the block's end, every interface so far (in order of
// first appearance) with its last sample and the figures of the block's steps. Blocks end only where no
// counter drop is still open (so that a reader starting there needs no row before it), and the part after
// the last block is always read. They also end where the local date in the recorder's zone changes
// between two rows, once they hold a fair share of a block, so that a reader in that zone finds its days
// and months whole in blocks.
//
// Two files: NAME.idx, small, says how the log stood at the last recording, where cutting stands, and
// which blocks file goes with it; NAME.idx.blocks holds the blocks and changes only when one is added
// (about once a day). The recorder keeps both up to date under its exclusive lock, right after each
// append, so a recording costs the same however old the log is.
//
// It is trusted only while the log is exactly as the index recorded it: the same device, inode, size,
// change time and modification time; and only when both files belong to the log's owner, to root or to
// the reader, since an index planted by someone else could describe any figures. Any other write to the
// log changes its change time, so the index is then ignored (readers read the whole log) until the next
// recording rebuilds it. The one write it cannot see is one that keeps the log's size and lands within
// the same tick of the kernel's file-time clock (a few milliseconds) as a recording's append.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/log_reader.h"
#include "core/step_rules.h"

inline constexpr const char* log_index_suffix = ".idx";
inline constexpr const char* index_blocks_suffix = ".idx.blocks";
inline constexpr uint64_t index_block_bytes_min = uint64_t(1) << 20;
// With many interfaces blocks grow, so that the saved state stays near 1/index_state_share of the index's
// least block per interface: a log of 50 interfaces gets blocks of about 5 MB.
inline constexpr uint64_t index_state_share = 512;
// A change of date ends a block holding at least 1/index_day_share of a block's wanted size: smaller ones
// would make the index of a sparse log too large a part of it.
inline constexpr uint64_t index_day_share = 8;
// Seconds after the sample before a drop within which a later sample may still undo it (the history's
// stale-sample rule); a block cannot end while such a drop is open.
inline constexpr long long index_drop_window_seconds = static_cast<long long>(stale_window_seconds);

// What the index records of the log; equal to the log's own while it is trusted.
struct LogIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t change_seconds = 0;
    int64_t change_nanoseconds = 0;
    int64_t modify_seconds = 0;
    int64_t modify_nanoseconds = 0;
    bool operator==(const LogIdentity&) const = default;
};

LogIdentity identity_of(const struct stat& about);

// An interface's last sample at a block's end.
struct IndexedInterface {
    std::string name;
    long long stamp = 0;
    unsigned long long rx = 0;
    unsigned long long tx = 0;
};

// A sample held after a drop, until the rules can judge it.
struct HeldSample {
    long long stamp = 0;
    uint64_t rx = 0;
    uint64_t tx = 0;
    bool starts_over = false;
};

struct IndexBlock {
    uint64_t begin = 0;  // 0, or just after a line end
    uint64_t end = 0;    // just after a line end
    bool has_rows = false;
    long long lowest = 0;   // of the rows' timestamps
    long long highest = 0;
    // The block's figures, read from the index's text only for the blocks a reader uses
    // (fill_block_figures); the recorder's own blocks have them at once.
    std::vector<IndexedInterface> state;  // at the end
    // Of state's interfaces, in its order: the steps credited while the block is read (the first from the
    // sample before it) and its samples; a block wholly inside one period adds these instead of being read.
    std::vector<StepSums> sums;
    size_t interfaces = 0;       // how many the figures hold
    uint64_t figures_at = 0;     // where they start after the blocks file's table, their bytes and check
    uint64_t figures_bytes = 0;
    uint64_t figures_check = 0;
};

// Where the cutting stands after the last block, so that the next recording goes on from there: every
// interface's last sample and whether a drop of it is open (and until when), and the rows since the last
// block's end up to scanned_end.
struct IndexTail {
    struct Interface {
        IndexedInterface last;
        bool drop_open = false;
        long long deadline = 0;
        StepBase base;                 // the steps' rules, as they stand
        std::deque<HeldSample> held;
        StepSums sums;              // since the last block's end
    };
    uint64_t scanned_end = 0;  // just after the last row line seen
    bool seen_row = false;     // any row so far, and the stamp of the last one: a change of date is
    long long last_stamp = 0;  // seen across recordings
    bool has_rows = false;
    long long lowest = 0;
    long long highest = 0;
    std::vector<Interface> interfaces;
};

// The blocks file that goes with an index: its identity when it was written (the recorder adds to it only
// while that holds, as for the log), the check of its table of blocks (what a reader takes), how many
// blocks it holds, where the last one ends, and the table's bytes.
struct BlocksFile {
    LogIdentity file;
    uint64_t check = 0;
    uint64_t count = 0;
    uint64_t end = 0;
    uint64_t table_bytes = 0;
};

struct LogIndex {
    LogIdentity log;
    BlocksFile blocks_file;
    std::vector<IndexBlock> blocks;
    IndexTail tail;
    LogIdentity blocks_seen;  // the blocks file as the reader found it, whose figures it reads later
    std::string blocks_path;
    uint64_t indexed_end() const { return blocks.empty() ? 0 : blocks.back().end; }
};

std::string index_path_of(const std::string& log_path);
std::string blocks_path_of(const std::string& log_path);

// The index of the open log fd (read under the caller's lock), when there is one and it is trusted.
// log_compressed: fd is a compressed segment of the log set, whose index counts its bytes decompressed.
bool load_trusted_index(const std::string& log_path, int fd, LogIndex& index, bool log_compressed = false);

// For the recorder, under its exclusive lock on fd (which may be write-only): brings the index up to date after an append, extending
// it when it was trusted for the log as it was before (before: the log's state then), else rebuilding it
// from the whole log. Nothing is written where the index cannot be placed beside the log safely; a failure
// only costs the readers a full read.
// block_bytes_min: tests cut small logs into many blocks with it.
void update_log_index(const std::string& log_path, int fd, const struct stat& before,
                      uint64_t block_bytes_min = index_block_bytes_min);

// For wiretally-stats: the index of a finished file at path (a rotated segment of the log, whose rows no
// longer change), open as fd, its rows read from source when given (a decompressed stream) or from fd.
// Cut as a recording cuts, with a short first block and the rows after the last block closed as one more
// when no drop is open at the end (see cut_blocks); trusted by the same rules as the log's. False when it
// is not written: something at either name that is no index we may replace, or a failed write.
bool index_finished_file(const std::string& path, int fd, const ByteSource* source,
                         uint64_t block_bytes_min = index_block_bytes_min);

// Reads the figures of the blocks listed from the blocks file the index was loaded from, each once; false
// when one cannot be read or is not what its line in the table describes.
bool fill_block_figures(LogIndex& index, const std::vector<size_t>& wanted);

inline constexpr size_t no_block = SIZE_MAX;

// The blocks of the index as a reader takes them: runs of blocks for which meets(lowest, highest) holds,
// the rest skipped. Calls read_run(begin, end, before) for each run, before being the block before the run
// (no_block at the log's start), then read_run(indexed_end, UINT64_MAX, before) for the part after the last
// block; skip(b) for each block skipped, in order. A run that follows the last one directly needs no
// state: its begin is the end the last one had.
template <typename Meets, typename ReadRun, typename Skip>
void for_each_run_of_blocks(const LogIndex& index, Meets&& meets, ReadRun&& read_run, Skip&& skip) {
    auto needed = [&](const IndexBlock& block) { return block.has_rows && meets(block.lowest, block.highest); };
    size_t before = no_block;
    size_t b = 0;
    while (b < index.blocks.size()) {
        if (!needed(index.blocks[b])) {
            skip(b);
            before = b++;
            continue;
        }
        size_t last = b;
        while (last + 1 < index.blocks.size() && needed(index.blocks[last + 1])) ++last;
        read_run(index.blocks[b].begin, index.blocks[last].end, before);
        before = last;
        b = last + 1;
    }
    read_run(index.indexed_end(), UINT64_MAX, before);
}

// The same runs, with the saved state at the end of the block before each run (none at the log's start)
// and each skipped block itself; the figures used must have been filled (fill_used_figures).
template <typename Meets, typename ReadRun, typename Skip>
void for_each_needed_run(const LogIndex& index, Meets&& meets, ReadRun&& read_run, Skip&& skip) {
    static const std::vector<IndexedInterface> none;
    for_each_run_of_blocks(
        index, meets,
        [&](uint64_t begin, uint64_t end, size_t before) {
            read_run(begin, end, before == no_block ? none : index.blocks[before].state);
        },
        [&](size_t b) { skip(index.blocks[b]); });
}

// Reads the figures a reader taking the runs of meets uses: the state of the block before each run, and
// the sums of each skipped block for which takes_sums(block) holds. False when one cannot be read.
template <typename Meets, typename TakesSums>
bool fill_used_figures(LogIndex& index, Meets&& meets, TakesSums&& takes_sums) {
    std::vector<size_t> wanted;
    for_each_run_of_blocks(
        index, meets, [&](uint64_t, uint64_t, size_t before) { if (before != no_block) wanted.push_back(before); },
        [&](size_t b) { if (takes_sums(index.blocks[b])) wanted.push_back(b); });
    return fill_block_figures(index, wanted);
}
