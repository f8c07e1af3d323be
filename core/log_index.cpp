#include "core/log_index.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include "core/atomic_file.h"
#include "core/beside_log.h"
#include "core/log_index_text.h"
#include "core/log_reader.h"
#include "core/shared_lock.h"
#include "core/traffic_row.h"

namespace {

constexpr uint64_t index_bytes_max = uint64_t(256) << 20;  // far above any real index; more is no index
constexpr uint64_t state_bytes = 48;                        // one interface's saved state, about
constexpr uint64_t slice_read_bytes = uint64_t(4) << 20;    // read between two looks at the clock
// The index is readable by whom the log is, and writable by its writer only.
// A log's first block spans a little more than the stale-sample window twice over: enough for the samples
// after a drop at its start to be judged, so that wiretally-stats, joining a log (or a rotated segment) to
// the segment before it, mostly finds the same state at the block's end as the index has (and reads on
// where it does not).
constexpr long long first_block_seconds = 2 * static_cast<long long>(stale_window_seconds);

// The row's step by the history's rules, as wiretally-stats' pass takes it (before it.last moves on).
void step_to(IndexTail::Interface& it, const TrafficRow& row) {
    ++it.sums.samples;
    const IndexHeld sample{row.stamp, row.rx, row.tx, row.stamp < it.last.stamp};
    take_sample(
        it.base, it.held, sample,
        [&] {
            const long long seconds = step_seconds(it.last.stamp, row.stamp);
            credit_step(it.sums, Step{row.rx - it.base.rx, row.tx - it.base.tx, seconds, seconds, false});
        },
        [&](const IndexHeld&, const Step& step) { credit_step(it.sums, step); });
}

// The size a block is wanted to reach: the state saved at its end (about state_bytes an interface) stays a
// small share of it.
uint64_t wanted_bytes(uint64_t block_bytes_min, size_t interfaces) {
    return std::max<uint64_t>(block_bytes_min,
                              block_bytes_min / index_state_share * state_bytes * static_cast<uint64_t>(interfaces));
}

void add_to_cutter(BlockCutter& c, const TrafficRow& row) {
    std::string name(row.name, row.name_length);
    auto found = c.of_name.find(name);
    if (found == c.of_name.end()) {
        c.of_name.emplace(name, c.interfaces.size());
        IndexTail::Interface fresh;
        fresh.last = IndexedInterface{name, row.stamp, row.rx, row.tx};
        fresh.base = StepBase{row.rx, row.tx, row.stamp, row.stamp};
        fresh.sums.samples = 1;
        c.interfaces.push_back(std::move(fresh));
        return;
    }
    IndexTail::Interface& it = c.interfaces[found->second];
    const bool was_holding = !it.held.empty();
    step_to(it, row);
    c.holding += it.held.empty() ? 0 : 1;
    c.holding -= was_holding ? 1 : 0;
    it.last.stamp = row.stamp;
    it.last.rx = row.rx;
    it.last.tx = row.tx;
}

// Ends the block being filled at at: the state at its end, and the sums of its steps (which start again
// from zero).
void end_block_at(BlockCutter& c, uint64_t at, std::vector<IndexBlock>& blocks) {
    IndexBlock& block = c.block;
    block.end = at;
    block.state.reserve(c.interfaces.size());
    block.sums.reserve(c.interfaces.size());
    block.interfaces = c.interfaces.size();
    for (IndexTail::Interface& it : c.interfaces) {
        block.state.push_back(it.last);
        block.sums.push_back(it.sums);
        it.sums = StepSums{};
    }
    blocks.push_back(std::move(block));
    block = IndexBlock{};
    block.begin = at;
}

// Cuts the lines of fd's bytes [from, to) (from just after a line end); a line cut off at to is left for
// the next range.
void cut_range(int fd, uint64_t from, uint64_t to, BlockCutter& cutter, std::vector<IndexBlock>& blocks) {
    LogReader reader;
    open_range_reader(reader, fd, from, to);
    for_each_row_line(reader, [&](const char* line, size_t length) {
        cut_line(cutter, line, length, reader.front_offset + static_cast<uint64_t>(line - reader.buffer.get()), blocks);
    });
    close_log_reader(reader);
}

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

// Replaces the file with text, atomically (core/atomic_file.h), never more readable than the log; then
// its identity, as the next recording will find it. The caller has made sure the name holds nothing we
// would leave alone.
bool replace_index_file(const std::string& path, const std::string& text, mode_t log_mode, LogIdentity* written) {
    std::string error;
    if (!write_file_atomically(path, text, error, TemporaryKind::unnamed_first, Durability::cache, -1,
                               beside_log_mode(log_mode)))
        return false;
    return !written || identity_now(path, *written);
}

// The file at path opened (flags: O_RDONLY or O_RDWR), when it is a regular file of sensible size that the
// log's owner, root or we own (log_owner -1: whoever owns it), with what fstat says of it; -1 otherwise.
int open_index_file(const std::string& path, int flags, uid_t log_owner, struct stat& about) {
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode) || static_cast<uint64_t>(about.st_size) > index_bytes_max ||
        (log_owner != static_cast<uid_t>(-1) && !trusted_owner(about.st_uid, log_owner))) {
        close(fd);
        return -1;
    }
    return fd;
}

bool read_whole(int fd, uint64_t size, std::string& text) {
    text.resize(static_cast<size_t>(size));
    size_t got = 0;
    return read_range(fd, 0, text.data(), text.size(), got) && got == text.size();
}

// The whole file at path, as open_index_file takes it.
bool read_index_file(const std::string& path, uid_t log_owner, std::string& text) {
    struct stat about {};
    int fd = open_index_file(path, O_RDONLY, log_owner, about);
    if (fd < 0) return false;
    const bool ok = read_whole(fd, static_cast<uint64_t>(about.st_size), text);
    close(fd);
    return ok;
}

// The index at path as the last recording left it, parsed; false when there is none we could take.
bool read_index(const std::string& log_path, uid_t log_owner, LogIndex& index) {
    std::string text;
    return read_index_file(index_path_of(log_path), log_owner, text) && parse_index_text(text, index);
}

// A generation no earlier index had, to tell a start from nothing from the one before it.
uint64_t new_generation() {
    uint64_t value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_nsec) * 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(now.tv_sec) ^
           static_cast<uint64_t>(getpid()) << 40;
}

// On a file system whose times have whole seconds, a later write within this second would keep the log's
// times: its modification time goes a second back, which no later write can give it (a write sets it to
// now). False when the times are coarse and cannot be set (a log of someone else's): then no index can
// be kept. about: the log's state after.
bool mark_coarse_times(int fd, struct stat& about) {
    if (about.st_ctim.tv_nsec != 0 || about.st_mtim.tv_nsec != 0) return true;
    const timespec times[2] = {{0, UTIME_OMIT}, {about.st_ctim.tv_sec - 1, 0}};
    return futimens(fd, times) == 0 && fstat(fd, &about) == 0;
}

// The index's file at path, open for the in-place rewrite of its last line, and what it holds.
struct OpenIndex {
    int fd = -1;
    struct stat about {};
    LogIndex index;
};

bool open_for_update(const std::string& path, uid_t log_owner, OpenIndex& open) {
    open.fd = open_index_file(path, O_RDWR, log_owner, open.about);
    if (open.fd < 0) return false;
    std::string text;
    return read_whole(open.fd, static_cast<uint64_t>(open.about.st_size), text) && parse_index_text(text, open.index);
}

// Sets the index files' mode to what the log's allows, when it is more.
void narrow_modes(const std::string& log_path, const OpenIndex& open, const struct stat& log) {
    const mode_t most = beside_log_mode(log.st_mode);
    if ((open.about.st_mode & 07777 & ~most) == 0) return;
    fchmod(open.fd, open.about.st_mode & most);
    struct stat about {};
    int blocks = open_index_file(blocks_path_of(log_path), O_RDONLY, log.st_uid, about);
    if (blocks < 0) return;
    if ((about.st_mode & 07777 & ~most) != 0) fchmod(blocks, about.st_mode & most);
    close(blocks);
}

// The last line rewritten in place: the log as it is now. What a recording writes in the common case.
bool note_log(const OpenIndex& open, const struct stat& log_now) {
    const std::string line = log_line_text(identity_of(log_now));
    const off_t at = open.about.st_size - static_cast<off_t>(line.size());
    return at > 0 && pwrite(open.fd, line.data(), line.size(), at) == static_cast<ssize_t>(line.size());
}

// A descriptor that reads the log the recorder's fd (perhaps write-only) appends to, or -1.
int open_reading(const std::string& log_path, const struct stat& log_now) {
    int reading = open(log_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat same {};
    if (reading >= 0 && (fstat(reading, &same) != 0 || same.st_dev != log_now.st_dev || same.st_ino != log_now.st_ino)) {
        close(reading);
        return -1;
    }
    return reading;
}

// Writes the index with blocks added to its blocks file (all of them when starting from nothing), the
// tail and the log as log_now; false when it could not be written.
bool write_index(const std::string& log_path, LogIndex& index, const std::vector<IndexBlock>& added, bool from_nothing,
                 const struct stat& log_now) {
    const std::string blocks_path = blocks_path_of(log_path);
    index.log = identity_of(log_now);
    if (from_nothing || !added.empty()) {
        std::string text;
        if (from_nothing) {
            text = blocks_text(added);
        } else if (!read_index_file(blocks_path, log_now.st_uid, text) || !add_blocks(text, index.blocks_file.check, added)) {
            return false;
        }
        BlocksFile& file = index.blocks_file;
        if (!describe_blocks_text(text, file) || !replace_index_file(blocks_path, text, log_now.st_mode, &file.file))
            return false;
    }
    return replace_index_file(index_path_of(log_path), index_text(index), log_now.st_mode, nullptr);
}

// Cuts reading's bytes from the tail up to end into index, all at once.
void cut_all(int reading, LogIndex& index, uint64_t end, uint64_t block_bytes_min, std::vector<IndexBlock>& added) {
    BlockCutter cutter = start_cutting(index.tail, index.blocks_file.end, block_bytes_min);
    cut_range(reading, cutter.scanned, end, cutter, added);
    index.tail = finish_cutting(cutter);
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

BlockCutter start_cutting(const IndexTail& tail, uint64_t block_begin, uint64_t block_bytes_min) {
    BlockCutter c;
    c.block_bytes_min = block_bytes_min;
    c.interfaces = tail.interfaces;
    for (size_t k = 0; k < c.interfaces.size(); ++k) {
        c.of_name.emplace(c.interfaces[k].last.name, k);
        c.holding += c.interfaces[k].held.empty() ? 0 : 1;
    }
    c.block.begin = block_begin;
    c.block.has_rows = tail.has_rows;
    c.block.lowest = tail.lowest;
    c.block.highest = tail.highest;
    c.seen_row = tail.seen_row;
    c.last_stamp = tail.last_stamp;
    c.previous_dated = tail.seen_row && find_day(c.days, tail.last_stamp, c.previous_day);
    c.scanned = std::max(tail.scanned_end, block_begin);
    return c;
}

void cut_line(BlockCutter& c, const char* line, size_t length, uint64_t line_start, std::vector<IndexBlock>& blocks) {
    const uint64_t wanted = wanted_bytes(c.block_bytes_min, c.interfaces.size());
    TrafficRow row;
    if (parse_row(line, length, row)) {
        long long day = 0;
        const bool dated = find_day(c.days, row.stamp, day);
        const bool new_date = c.seen_row && (dated != c.previous_dated || (dated && day != c.previous_day));
        if (new_date && c.holding == 0 && c.block.has_rows && line_start - c.block.begin >= wanted / index_day_share)
            end_block_at(c, line_start, blocks);
        c.seen_row = true;
        c.last_stamp = row.stamp;
        c.previous_dated = dated;
        c.previous_day = day;
        add_to_cutter(c, row);
        IndexBlock& block = c.block;
        if (!block.has_rows) {
            block.has_rows = true;
            block.lowest = block.highest = row.stamp;
        } else {
            block.lowest = std::min(block.lowest, row.stamp);
            block.highest = std::max(block.highest, row.stamp);
        }
    }
    c.scanned = line_start + length;
    // A log's first block ends after a few minutes of rows: all that a reader joining the log to the
    // rotated segment before it must read (see first_block_seconds).
    const bool first_minutes = c.block.begin == 0 && c.block.has_rows &&
                               step_seconds(c.block.lowest, c.block.highest) > first_block_seconds;
    if ((c.scanned - c.block.begin >= wanted || first_minutes) && c.holding == 0) end_block_at(c, c.scanned, blocks);
}

IndexTail finish_cutting(BlockCutter& c) {
    IndexTail tail;
    tail.scanned_end = c.scanned;
    tail.seen_row = c.seen_row;
    tail.last_stamp = c.last_stamp;
    tail.has_rows = c.block.has_rows;
    tail.lowest = c.block.lowest;
    tail.highest = c.block.highest;
    tail.interfaces = std::move(c.interfaces);
    return tail;
}

bool load_trusted_index(const std::string& log_path, int fd, LogIndex& index, bool log_compressed) {
    struct stat about {};
    std::string text;
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode) || !read_index_file(index_path_of(log_path), about.st_uid, text) ||
        !parse_index_text(text, index, log_compressed) || !(index.log == identity_of(about)))
        return false;
    // Of the blocks file only its table: the figures are read when a reader uses them.
    index.blocks_path = blocks_path_of(log_path);
    struct stat blocks_about {};
    int blocks = open_index_file(index.blocks_path, O_RDONLY, about.st_uid, blocks_about);
    if (blocks < 0) return false;
    index.blocks_seen = identity_of(blocks_about);
    std::string table(static_cast<size_t>(std::min<uint64_t>(index.blocks_file.table_bytes, index_bytes_max)), '\0');
    size_t got = 0;
    const bool read = index.blocks_seen.size == index.blocks_file.file.size &&
                      read_range(blocks, 0, table.data(), table.size(), got) && got == table.size();
    close(blocks);
    return read && parse_blocks_table(table, index);
}

bool index_planted_by_another(const std::string& log_path) {
    struct stat log {};
    return stat(log_path.c_str(), &log) == 0 && S_ISREG(log.st_mode) &&
           (!replaceable(index_path_of(log_path), log.st_uid) || !replaceable(blocks_path_of(log_path), log.st_uid));
}

bool fill_block_figures(LogIndex& index, const std::vector<size_t>& wanted) {
    if (wanted.empty()) return true;
    struct stat about {};
    int fd = open_index_file(index.blocks_path, O_RDONLY, static_cast<uid_t>(-1), about);
    const LogIdentity now = identity_of(about);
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

bool update_log_index(const std::string& log_path, int fd, const struct stat& before, uint64_t block_bytes_min,
                      bool cut_now) {
    struct stat now {};
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || !mark_coarse_times(fd, now)) return false;
    const uint64_t size = static_cast<uint64_t>(now.st_size);
    OpenIndex open;
    // The index held for the log before the append, so only the append is new.
    if (open_for_update(index_path_of(log_path), now.st_uid, open) && open.index.log == identity_of(before)) {
        LogIndex& index = open.index;
        narrow_modes(log_path, open, now);
        const uint64_t unscanned = size - std::min(size, index.tail.scanned_end);
        const uint64_t cut_from = wanted_bytes(block_bytes_min, index.tail.interfaces.size()) / index_day_share;
        LogIdentity blocks;
        const bool blocks_hold = identity_now(blocks_path_of(log_path), blocks) && blocks == index.blocks_file.file;
        if (blocks_hold && ((!cut_now && unscanned < cut_from) || unscanned > in_lock_bytes_most)) {
            const bool noted = note_log(open, now);
            close(open.fd);
            return noted && unscanned > in_lock_bytes_most;
        }
        close(open.fd);
        const int reading = blocks_hold ? open_reading(log_path, now) : -1;
        if (reading >= 0) {
            std::vector<IndexBlock> added;
            cut_all(reading, index, size, block_bytes_min, added);
            close(reading);
            if (write_index(log_path, index, added, false, now)) return false;
        }
    } else if (open.fd >= 0) {
        close(open.fd);
    }
    // Started from nothing: whatever is at either name must be an index we could trust, else it is left
    // alone and the log uncut.
    if (!replaceable(index_path_of(log_path), now.st_uid) || !replaceable(blocks_path_of(log_path), now.st_uid))
        return false;
    LogIndex index;
    index.generation = new_generation();
    std::vector<IndexBlock> added;
    const int reading = size <= in_lock_bytes_most ? open_reading(log_path, now) : -1;
    if (reading >= 0) {
        cut_all(reading, index, size, block_bytes_min, added);
        close(reading);
    }
    return write_index(log_path, index, added, true, now) && index.tail.scanned_end < size &&
           size - index.tail.scanned_end > in_lock_bytes_most;
}

bool continue_log_index(const std::string& log_path, int milliseconds, int lock_wait_ms, uint64_t block_bytes_min) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const int reading = open(log_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (reading < 0) return false;
    struct stat now {}, about {};
    LogIndex index;
    LogIdentity blocks;
    std::string text;
    // One cutter at a time: its lock on the index file lasts until it keeps its slice, which replaces the
    // file; a recording's note rewrites the file in place and takes no lock.
    const int cutting = fstat(reading, &now) == 0 && S_ISREG(now.st_mode)
                            ? open_index_file(index_path_of(log_path), O_RDONLY, now.st_uid, about)
                            : -1;
    if (cutting < 0 || flock(cutting, LOCK_EX | LOCK_NB) != 0 || !read_whole(cutting, static_cast<uint64_t>(about.st_size), text) ||
        !parse_index_text(text, index) || !identity_now(blocks_path_of(log_path), blocks) ||
        !(blocks == index.blocks_file.file)) {
        if (cutting >= 0) close(cutting);
        close(reading);
        return false;
    }
    // Without the lock: recorders only add after the end seen now, and any other write breaks the chain
    // of last lines that is checked before the slice is kept.
    const uint64_t start = index.tail.scanned_end, end = static_cast<uint64_t>(now.st_size);
    BlockCutter cutter = start_cutting(index.tail, index.blocks_file.end, block_bytes_min);
    std::vector<IndexBlock> added;
    uint64_t reach = slice_read_bytes;
    while (cutter.scanned < end && std::chrono::steady_clock::now() < deadline) {
        const uint64_t from = cutter.scanned;
        cut_range(reading, from, std::min(end, from + reach), cutter, added);
        if (cutter.scanned != from) {
            reach = slice_read_bytes;
        } else if (from + reach >= end) {
            break;  // what is left is no whole line yet
        } else {
            reach = end - from;  // a line longer than a reach (junk): taken whole with a longer one
        }
    }
    if (cutter.scanned == start || lock_within(reading, LOCK_EX, lock_wait_ms) != LockWait::locked) {
        close(cutting);
        close(reading);
        return false;
    }
    LogIndex current;
    const bool kept = fstat(reading, &now) == 0 && read_index(log_path, now.st_uid, current) &&
                      current.generation == index.generation && current.tail.scanned_end == start &&
                      current.log == identity_of(now) && identity_now(blocks_path_of(log_path), blocks) &&
                      blocks == index.blocks_file.file && replaceable(index_path_of(log_path), now.st_uid);
    bool whole = false;
    if (kept) {
        index.tail = finish_cutting(cutter);
        whole = write_index(log_path, index, added, false, now) && index.tail.scanned_end == end;
    }
    close(cutting);
    close(reading);  // and the lock with it
    return whole;
}

bool index_finished_file(const std::string& path, int fd, const ByteSource* source, uint64_t block_bytes_min) {
    struct stat about {};
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) return false;
    if (!replaceable(index_path_of(path), about.st_uid) || !replaceable(blocks_path_of(path), about.st_uid)) return false;
    LogIndex index;
    index.generation = new_generation();
    BlockCutter cutter = start_cutting(index.tail, 0, block_bytes_min);
    std::vector<IndexBlock> added;
    LogReader reader;
    if (source) {
        open_source_reader(reader, *source, 0, UINT64_MAX);
    } else {
        open_range_reader(reader, fd, 0, static_cast<uint64_t>(about.st_size));
    }
    for_each_row_line(reader, [&](const char* line, size_t length) {
        cut_line(cutter, line, length, reader.front_offset + static_cast<uint64_t>(line - reader.buffer.get()), added);
    });
    const bool read = !reader.failed;
    close_log_reader(reader);
    if (!read) return false;
    if (cutter.block.has_rows && cutter.holding == 0) end_block_at(cutter, cutter.scanned, added);
    index.tail = finish_cutting(cutter);
    // Of the file as fstat found it: should it have changed meanwhile, the index is not trusted.
    return write_index(path, index, added, true, about);
}
