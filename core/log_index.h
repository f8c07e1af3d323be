// The log's index: a cache beside the log that lets a reader read only the parts of the log whose times
// meet the period it asks about. The log is cut at line ends into blocks; for each the index keeps the
// lowest and highest timestamp of its rows and, at the block's end, every interface so far (in order of
// first appearance) with its last sample and the figures of the block's steps. Blocks end only where no
// sample is held (so that a reader starting there needs no row before it: with nothing held, the base of
// every step is the last sample), and the part after the last block is always read. They also end where
// the local date in the recorder's zone changes between two rows, once they hold a fair share of a block,
// so that a reader in that zone finds its days and months whole in blocks. The first block holds only the
// log's first minutes: wiretally-stats, reading a rotated log set, joins each log to the one before it by
// reading that block.
//
// Two files. NAME.idx, small: a checked part (a generation, the log's device and inode, the blocks file
// that goes with it, and the tail: where cutting stands), then one fixed-width last line with the log's
// size and times as the last recording left them. NAME.idx.blocks: the blocks, rewritten only when one
// is added (a few times a day at most).
//
// The recorder, under its exclusive lock, right after its append (update_log_index): when the index held
// for the log as it was before the append, it rewrites the last line in place and nothing else, so a
// recording writes about as much to the index as to the log; once the rows since the cut hold a share of
// a block (cut_share) it cuts them, under the lock while they are few (in_lock_bytes_most). When the index
// did not hold (no index, an edited log, an older format) it starts one from nothing: trusted, no blocks,
// so that readers read the whole log. Whatever is too long to cut under the lock is cut after it
// (continue_log_index): a slice at a time, read without the lock, kept only when, under the lock again,
// the index is still the generation and the cut it started from and still holds for the log. Between
// them only recorders wrote: any other write breaks the chain of last lines. So no recorder and no reader
// ever waits for a rebuild, and the index is whole after a few recordings.
//
// It is trusted only while the log is exactly as the last line recorded it: the same device, inode, size,
// change time and modification time; and only when both files belong to the log's owner, to root or to
// the reader, since an index planted by someone else could describe any figures. Any other write to the
// log changes its change time, so the index is then ignored (readers read the whole log) until the next
// recording starts it again. On a file system whose times have whole seconds, a write within the second
// of a recording would keep them: there the recorder sets the log's modification time a second back, so
// that any later write (which sets it to now) changes it. The one write it cannot see is one that keeps
// the log's size and lands within the same tick of the kernel's file-time clock as a recording's append
// on a clock finer than a second (a few milliseconds), or that sets the times back itself.
//
// Other streams of the log's bytes (a rotated or decompressed segment) are cut with the same rules through
// BlockCutter: start_cutting, cut_line for each row line, finish_cutting.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "core/day_finder.h"
#include "core/log_reader.h"
#include "core/step_rules.h"

inline constexpr const char* log_index_suffix = ".idx";
inline constexpr const char* index_blocks_suffix = ".idx.blocks";
inline constexpr uint64_t index_block_bytes_min = uint64_t(1) << 20;
// With many interfaces blocks grow, so that the saved state stays near 1/index_state_share of the index's
// least block per interface: a log of 50 interfaces gets blocks of about 5 MB.
inline constexpr uint64_t index_state_share = 512;
// A change of date ends a block holding at least 1/index_day_share of a block's wanted size: smaller ones
// would make the index of a sparse log too large a part of it. The recorder cuts once the rows since the
// cut hold as much, so that readers read at most about a day and that share past the last block.
inline constexpr uint64_t index_day_share = 8;
// What the recorder cuts under its lock at most; more is cut after it. Held to a 1.5 % share of a CPU,
// a megabyte takes about 0.1 s, well inside a reader's wait for the lock.
inline constexpr uint64_t in_lock_bytes_most = uint64_t(1) << 20;
// How long a recording goes on cutting after its lock, at most: a recorder that rebuilds a long log on a
// slow machine still ends well within its minute.
inline constexpr int slice_milliseconds = 1000;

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

using IndexHeld = HeldSample<>;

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

// Where the cutting stands after the last block, so that the next cut goes on from there: every
// interface's last sample, the steps' base and held samples, and the rows since the last block's end up
// to scanned_end.
struct IndexTail {
    struct Interface {
        IndexedInterface last;
        StepBase base;  // the steps' rules, as they stand
        std::deque<IndexHeld> held;
        StepSums sums;  // since the last block's end
    };
    uint64_t scanned_end = 0;  // just after the last row line seen
    bool seen_row = false;     // any row so far, and the stamp of the last one: a change of date is
    long long last_stamp = 0;  // seen across cuts
    bool has_rows = false;
    long long lowest = 0;
    long long highest = 0;
    std::vector<Interface> interfaces;
};

// The blocks file that goes with an index: its identity when it was written (blocks are added to it only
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
    uint64_t generation = 0;  // chosen at random when an index is started from nothing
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

// Whether a file at either index name belongs to someone other than the log's owner, root and us (or is
// no regular file): planted there, it keeps the recorder from keeping an index at all.
bool index_planted_by_another(const std::string& log_path);

// For the recorder, under its exclusive lock on fd (which may be write-only), right after an append
// (before: the log's state then): notes the append, or cuts what is few enough, or starts the index
// again when it did not hold for the log before the append. True when cutting is left for after the
// lock (continue_log_index). Nothing is written where the index cannot be placed beside the log safely;
// a failure only costs the readers a full read. The index files are never more readable than the log.
// block_bytes_min: tests cut small logs into many blocks with it; cut_now cuts whatever the rows since
// the cut hold.
bool update_log_index(const std::string& log_path, int fd, const struct stat& before,
                      uint64_t block_bytes_min = index_block_bytes_min, bool cut_now = false);

// After the recorder's lock: cuts for at most milliseconds, without the lock, and keeps what was cut if,
// under the lock (waited for at most lock_wait_ms), only recorders wrote meanwhile. True when the index
// is then cut up to the log's end.
bool continue_log_index(const std::string& log_path, int milliseconds = slice_milliseconds, int lock_wait_ms = 1000,
                        uint64_t block_bytes_min = index_block_bytes_min);

// Reads the figures of the blocks listed from the blocks file the index was loaded from, each once; false
// when one cannot be read or is not what its line in the table describes.
bool fill_block_figures(LogIndex& index, const std::vector<size_t>& wanted);

// For wiretally-stats: the index of a finished file at path (a rotated segment of the log, whose rows no
// longer change), open as fd, its rows read from source when given (a decompressed stream) or from fd.
// Cut as a recording cuts (a first block of a few minutes, all that a reader must read to join the segment
// to the ones before it), and its rows after the last block closed as one more when no sample is held at
// the end; trusted by the same rules as the log's. False when it is not written:
// something at either name that is no index we may replace, a failed read or write.
bool index_finished_file(const std::string& path, int fd, const ByteSource* source,
                         uint64_t block_bytes_min = index_block_bytes_min);

// Cutting a stream of the log's bytes into blocks: the live log from the tail on, or any other stream of
// row lines (a segment read from its start, with an empty tail). cut_line takes each row line with its line
// end, line_start its offset in the stream, in order; the blocks it ends go to blocks.
struct BlockCutter {
    uint64_t block_bytes_min = index_block_bytes_min;
    std::vector<IndexTail::Interface> interfaces;
    std::unordered_map<std::string, size_t> of_name;
    size_t holding = 0;  // interfaces with held samples
    IndexBlock block;    // the one being filled
    DayFinder days;
    bool seen_row = false;
    long long last_stamp = 0;
    bool previous_dated = false;
    long long previous_day = 0;
    uint64_t scanned = 0;  // just after the last line taken
};
BlockCutter start_cutting(const IndexTail& tail, uint64_t block_begin, uint64_t block_bytes_min);
void cut_line(BlockCutter& cutter, const char* line, size_t length, uint64_t line_start, std::vector<IndexBlock>& blocks);
IndexTail finish_cutting(BlockCutter& cutter);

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
