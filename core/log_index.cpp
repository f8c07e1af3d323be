#include "core/log_index.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

#include "core/atomic_file.h"
#include "core/day_finder.h"
#include "core/log_index_text.h"
#include "core/log_reader.h"
#include "core/traffic_row.h"

namespace {

constexpr uint64_t index_bytes_max = uint64_t(256) << 20;  // far above any real index; more is no index
constexpr uint64_t state_bytes = 48;                        // one interface's saved state, about
// A finished file's first block spans a little more than the stale-sample window twice over: enough for
// the samples after a drop at its start to be judged, so that a reader joining it to the segment before
// finds the same state at its end as the index has.
constexpr long long finished_first_block_seconds = 2 * index_drop_window_seconds;

// The row's step by the history's rules, as wiretally-stats' pass takes it (before it.last moves on).
void step_to(IndexTail::Interface& it, const TrafficRow& row) {
    bool starts_over = row.stamp < it.last.stamp;
    ++it.sums.samples;
    if (is_held(!it.held.empty(), starts_over, it.base, row.rx, row.tx)) {
        it.held.push_back(HeldSample{row.stamp, row.rx, row.tx, starts_over});
        settle_held_samples(it.held, it.base, false, [&](const HeldSample&, const Step& step) { credit_step(it.sums, step); });
        return;
    }
    if (!starts_over) {
        long long seconds = step_seconds(it.last.stamp, row.stamp);
        credit_step(it.sums, Step{row.rx - it.base.rx, row.tx - it.base.tx, seconds, seconds, false});
    }
    it.base = StepBase{row.rx, row.tx, row.stamp, row.stamp};
}

// Where each interface stands while the log is cut into blocks.
struct Cutter {
    std::vector<IndexTail::Interface> interfaces;
    std::unordered_map<std::string, size_t> of_name;
    size_t open_drops = 0;
    size_t holding = 0;  // interfaces with held samples

    explicit Cutter(const std::vector<IndexTail::Interface>& from) : interfaces(from) {
        for (size_t k = 0; k < interfaces.size(); ++k) {
            of_name.emplace(interfaces[k].last.name, k);
            open_drops += interfaces[k].drop_open ? 1 : 0;
            holding += interfaces[k].held.empty() ? 0 : 1;
        }
    }

    void add(const TrafficRow& row) {
        std::string name(row.name, row.name_length);
        auto found = of_name.find(name);
        if (found == of_name.end()) {
            of_name.emplace(name, interfaces.size());
            IndexTail::Interface fresh;
            fresh.last = IndexedInterface{name, row.stamp, row.rx, row.tx};
            fresh.base = StepBase{row.rx, row.tx, row.stamp, row.stamp};
            fresh.sums.samples = 1;
            interfaces.push_back(std::move(fresh));
            return;
        }
        IndexTail::Interface& it = interfaces[found->second];
        bool was_open = it.drop_open;
        bool was_holding = !it.held.empty();
        step_to(it, row);
        holding += it.held.empty() ? 0 : 1;
        holding -= was_holding ? 1 : 0;
        if (row.stamp < it.last.stamp) {
            it.drop_open = false;  // starts over: every window closes
        } else {
            if (it.drop_open && row.stamp > it.deadline) it.drop_open = false;
            if (row.rx < it.last.rx || row.tx < it.last.tx) {
                it.drop_open = true;
                long long stamp = it.last.stamp;
                it.deadline = stamp > INT64_MAX - index_drop_window_seconds ? INT64_MAX : stamp + index_drop_window_seconds;
            }
        }
        open_drops += it.drop_open ? 1 : 0;
        open_drops -= was_open ? 1 : 0;
        it.last.stamp = row.stamp;
        it.last.rx = row.rx;
        it.last.tx = row.tx;
    }
    // Ends a block: the state at its end, and the sums of its steps (which start again from zero).
    void end_block(IndexBlock& block) {
        block.state.reserve(interfaces.size());
        block.sums.reserve(interfaces.size());
        block.interfaces = interfaces.size();
        for (IndexTail::Interface& it : interfaces) {
            block.state.push_back(it.last);
            block.sums.push_back(it.sums);
            it.sums = StepSums{};
        }
    }
};

// Goes on cutting fd (or source, when given) into blocks from begin (the last block's end), where the
// tail stands, up to end (the size the log had); the blocks it ends are added to blocks. A finished file
// (a rotated segment, whose rows no longer change) gets a first block of a few minutes only, which is all
// a reader of the segments before it must read to join them, and its rows after the last block closed as
// one more when no drop is open at its end.
void cut_blocks(int fd, const ByteSource* source, uint64_t begin, uint64_t end, uint64_t block_bytes_min,
                bool finished, IndexTail& tail, std::vector<IndexBlock>& blocks) {
    Cutter cutter(tail.interfaces);
    IndexBlock block;
    block.begin = begin;
    block.has_rows = tail.has_rows;
    block.lowest = tail.lowest;
    block.highest = tail.highest;
    DayFinder days;
    long long previous_day = 0;
    bool previous_dated = tail.seen_row && find_day(days, tail.last_stamp, previous_day);
    uint64_t scanned = std::max(tail.scanned_end, block.begin);
    auto end_block_at = [&](uint64_t at) {
        block.end = at;
        cutter.end_block(block);
        blocks.push_back(std::move(block));
        block = IndexBlock{};
        block.begin = at;
    };
    LogReader reader;
    if (source) {
        open_source_reader(reader, *source, scanned, end);
    } else {
        open_range_reader(reader, fd, scanned, end);
    }
    bool first_dated = false;  // the first row's stamp, for a finished file's short first block
    long long first_stamp = 0;
    for_each_row_line(reader, [&](const char* line, size_t length) {
        const uint64_t line_start = reader.front_offset + static_cast<uint64_t>(line - reader.buffer.get());
        // The state saved at a block's end (about state_bytes an interface) stays a small share of it.
        const uint64_t wanted = std::max<uint64_t>(
            block_bytes_min, block_bytes_min / index_state_share * state_bytes * static_cast<uint64_t>(cutter.interfaces.size()));
        const bool settled = cutter.open_drops == 0 && cutter.holding == 0;
        TrafficRow row;
        if (parse_row(line, length, row)) {
            long long day = 0;
            const bool dated = find_day(days, row.stamp, day);
            const bool new_date = tail.seen_row && (dated != previous_dated || (dated && day != previous_day));
            if (new_date && settled && block.has_rows && line_start - block.begin >= wanted / index_day_share)
                end_block_at(line_start);
            tail.seen_row = true;
            tail.last_stamp = row.stamp;
            previous_dated = dated;
            previous_day = day;
            cutter.add(row);
            if (!first_dated) {
                first_dated = true;
                first_stamp = row.stamp;
            }
            if (!block.has_rows) {
                block.has_rows = true;
                block.lowest = block.highest = row.stamp;
            } else {
                block.lowest = std::min(block.lowest, row.stamp);
                block.highest = std::max(block.highest, row.stamp);
            }
        }
        scanned = line_start + length;
        const bool settled_now = cutter.open_drops == 0 && cutter.holding == 0;
        const bool joined_enough = finished && blocks.empty() && block.has_rows &&
                                   step_seconds(first_stamp, block.highest) > finished_first_block_seconds;
        if ((scanned - block.begin >= wanted || joined_enough) && settled_now) end_block_at(scanned);
    });
    close_log_reader(reader);
    if (finished && block.has_rows && cutter.open_drops == 0 && cutter.holding == 0) end_block_at(scanned);
    tail.scanned_end = scanned;
    tail.has_rows = block.has_rows;
    tail.lowest = block.lowest;
    tail.highest = block.highest;
    tail.interfaces = std::move(cutter.interfaces);
}

// Whose index is taken: the log's owner's, root's or our own; anyone else's could describe any figures.
bool trusted_owner(uid_t owner, uid_t log_owner) { return owner == log_owner || owner == 0 || owner == geteuid(); }

// Nothing at path, or a regular file of a trusted owner: what the recorder may replace.
bool replaceable(const std::string& path, uid_t log_owner) {
    struct stat existing {};
    if (lstat(path.c_str(), &existing) != 0) return errno == ENOENT;
    return S_ISREG(existing.st_mode) && trusted_owner(existing.st_uid, log_owner);
}

// The identity of the file at path as it stands, without reading it.
bool identity_now(const std::string& path, LogIdentity& id) {
    struct stat about {};
    if (lstat(path.c_str(), &about) != 0 || !S_ISREG(about.st_mode)) return false;
    id = identity_of(about);
    return true;
}

// Replaces the file with text, atomically (core/atomic_file.h); then its identity, as the next recording
// will find it. The caller has made sure the name holds nothing we would leave alone.
bool replace_index_file(const std::string& path, const std::string& text, LogIdentity* written) {
    std::string error;
    if (!write_file_atomically(path, text, error, TemporaryKind::unnamed_first, Durability::cache)) return false;
    return !written || identity_now(path, *written);
}

// The file at path opened for reading, when it is a regular file of sensible size that the log's owner,
// root or we own (log_owner -1: whoever owns it), and its identity; -1 otherwise.
int open_index_file(const std::string& path, uid_t log_owner, LogIdentity& identity) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat about {};
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode) || static_cast<uint64_t>(about.st_size) > index_bytes_max ||
        (log_owner != static_cast<uid_t>(-1) && !trusted_owner(about.st_uid, log_owner))) {
        close(fd);
        return -1;
    }
    identity = identity_of(about);
    return fd;
}

// The whole file at path, as open_index_file takes it.
bool read_index_file(const std::string& path, uid_t log_owner, std::string& text) {
    LogIdentity identity;
    int fd = open_index_file(path, log_owner, identity);
    if (fd < 0) return false;
    text.resize(static_cast<size_t>(identity.size));
    size_t got = 0;
    const bool ok = read_range(fd, 0, text.data(), text.size(), got) && got == text.size();
    close(fd);
    return ok;
}

// The index as the last recording left it, when it held for the log as it was before this append and
// its blocks file is still the one it names.
bool extendable(const std::string& log_path, const struct stat& now, const struct stat& before, LogIndex& index) {
    std::string text;
    LogIdentity blocks;
    return read_index_file(index_path_of(log_path), now.st_uid, text) && parse_index_text(text, index) &&
           index.log == identity_of(before) && identity_now(blocks_path_of(log_path), blocks) &&
           blocks == index.blocks_file.file && index.tail.scanned_end <= static_cast<uint64_t>(now.st_size);
}

}  // namespace

LogIdentity identity_of(const struct stat& about) {
    LogIdentity id;
    id.device = static_cast<uint64_t>(about.st_dev);
    id.inode = static_cast<uint64_t>(about.st_ino);
    id.size = static_cast<uint64_t>(about.st_size);
    id.change_seconds = about.st_ctim.tv_sec;
    id.change_nanoseconds = about.st_ctim.tv_nsec;
    id.modify_seconds = about.st_mtim.tv_sec;
    id.modify_nanoseconds = about.st_mtim.tv_nsec;
    return id;
}

std::string index_path_of(const std::string& log_path) { return log_path + log_index_suffix; }
std::string blocks_path_of(const std::string& log_path) { return log_path + index_blocks_suffix; }

bool load_trusted_index(const std::string& log_path, int fd, LogIndex& index, bool log_compressed) {
    struct stat about {};
    std::string text;
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode) || !read_index_file(index_path_of(log_path), about.st_uid, text) ||
        !parse_index_text(text, index, log_compressed) || !(index.log == identity_of(about)))
        return false;
    // Of the blocks file only its table: the figures are read when a reader uses them.
    index.blocks_path = blocks_path_of(log_path);
    int blocks = open_index_file(index.blocks_path, about.st_uid, index.blocks_seen);
    if (blocks < 0) return false;
    std::string table(static_cast<size_t>(std::min<uint64_t>(index.blocks_file.table_bytes, index_bytes_max)), '\0');
    size_t got = 0;
    const bool read = index.blocks_seen.size == index.blocks_file.file.size && read_range(blocks, 0, table.data(), table.size(), got) &&
                      got == table.size();
    close(blocks);
    return read && parse_blocks_table(table, index);
}

bool fill_block_figures(LogIndex& index, const std::vector<size_t>& wanted) {
    if (wanted.empty()) return true;
    LogIdentity now;
    int fd = open_index_file(index.blocks_path, static_cast<uid_t>(-1), now);
    // The same file as the table was read from (the log's lock keeps recorders out meanwhile).
    bool ok = fd >= 0 && now.device == index.blocks_seen.device && now.inode == index.blocks_seen.inode &&
              now.size == index.blocks_seen.size;
    std::string figures;
    for (size_t k = 0; ok && k < wanted.size(); ++k) {
        IndexBlock& block = index.blocks[wanted[k]];
        if (block.state.size() == block.interfaces && block.sums.size() == block.interfaces) continue;
        figures.resize(static_cast<size_t>(block.figures_bytes));
        size_t got = 0;
        ok = read_range(fd, index.blocks_file.table_bytes + block.figures_at, figures.data(), figures.size(), got) &&
             got == figures.size() && parse_block_figures(figures, block);
    }
    if (fd >= 0) close(fd);
    return ok;
}

void update_log_index(const std::string& log_path, int fd, const struct stat& before, uint64_t block_bytes_min) {
    struct stat now {};
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) return;
    // Something at either name that is no index we could trust is left alone, and the log uncut.
    if (!replaceable(index_path_of(log_path), now.st_uid) || !replaceable(blocks_path_of(log_path), now.st_uid)) return;
    // The recorder's descriptor may be write-only: the rows are read through one of our own, of the same file.
    int reading = open(log_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat same {};
    if (reading < 0) return;
    if (fstat(reading, &same) != 0 || same.st_dev != now.st_dev || same.st_ino != now.st_ino) {
        close(reading);
        return;
    }
    LogIndex index;
    // Blocks are added to the blocks file the index names while both still hold; the file is read only
    // when blocks are added to it.
    bool adding = extendable(log_path, now, before, index);
    std::vector<IndexBlock> blocks;
    std::string text;
    if (adding) {
        cut_blocks(reading, nullptr, index.blocks_file.end, static_cast<uint64_t>(now.st_size), block_bytes_min, false,
                   index.tail, blocks);
        if (!blocks.empty()) {
            adding = read_index_file(blocks_path_of(log_path), now.st_uid, text) &&
                     add_blocks(text, index.blocks_file.check, blocks);
        }
    }
    if (!adding) {  // everything again, from the log's start
        index = LogIndex{};
        blocks.clear();
        cut_blocks(reading, nullptr, 0, static_cast<uint64_t>(now.st_size), block_bytes_min, false, index.tail, blocks);
        text = blocks_text(blocks);
    }
    close(reading);
    // The log as it is now, and no byte after it: whatever changes later is seen by its change time.
    index.log = identity_of(now);
    bool written = true;
    if (!adding || !blocks.empty()) {
        BlocksFile& file = index.blocks_file;
        written = describe_blocks_text(text, file) && replace_index_file(blocks_path_of(log_path), text, &file.file);
    }
    if (written) replace_index_file(index_path_of(log_path), index_text(index), nullptr);
}

bool index_finished_file(const std::string& path, int fd, const ByteSource* source, uint64_t block_bytes_min) {
    struct stat about {};
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) return false;
    if (!replaceable(index_path_of(path), about.st_uid) || !replaceable(blocks_path_of(path), about.st_uid)) return false;
    LogIndex index;
    std::vector<IndexBlock> blocks;
    cut_blocks(fd, source, 0, source ? UINT64_MAX : static_cast<uint64_t>(about.st_size), block_bytes_min, true,
               index.tail, blocks);
    // What was read is the file as fstat found it, or the file changed meanwhile and the index is not trusted.
    index.log = identity_of(about);
    std::string text = blocks_text(blocks);
    BlocksFile& file = index.blocks_file;
    return describe_blocks_text(text, file) && replace_index_file(blocks_path_of(path), text, &file.file) &&
           replace_index_file(index_path_of(path), index_text(index), nullptr);
}
