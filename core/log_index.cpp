#include "core/log_index.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <unordered_map>

#include "core/atomic_file.h"
#include "core/hex_text.h"
#include "core/log_reader.h"
#include "core/traffic_row.h"

namespace {

constexpr const char* index_magic = "wiretally-log-index 2";
constexpr uint64_t index_bytes_max = uint64_t(64) << 20;  // far above any real index; more is no index
constexpr uint64_t state_bytes = 48;                      // one interface's saved state, about
constexpr size_t interfaces_most = 1000000;               // in one saved state; more is no index
constexpr size_t held_most = 1000000;                     // samples held by one interface; more is no index

uint64_t fnv1a(const char* p, size_t n) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<unsigned char>(p[i])) * 0x100000001b3ULL;
    return hash;
}


bool bytes_of_hex(const char* text, std::string& bytes) {
    bytes.clear();
    auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (; text[0] && text[0] != ' ' && text[0] != '\n'; text += 2) {
        int high = value(text[0]), low = value(text[1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return !bytes.empty() && bytes.size() <= 31;
}

std::string check_line(uint64_t hash) {
    char line[32];
    std::snprintf(line, sizeof line, "check %016" PRIx64 "\n", hash);
    return line;
}

// The fields of the index's lines, read in order: a word, then numbers each after one space, then the
// line end. Any other byte makes ok false, and it stays so.
struct LineReader {
    const char* p;
    bool ok = true;

    bool at(const char* word) const { return std::strncmp(p, word, std::strlen(word)) == 0; }
    void word(const char* w) {
        if (ok && at(w)) p += std::strlen(w);
        else ok = false;
    }
    void end_line() {
        if (ok && *p == '\n') ++p;
        else ok = false;
    }
    template <typename T>
    T number() {
        if (!ok || p[0] != ' ' || !((p[1] >= '0' && p[1] <= '9') || (std::is_signed_v<T> && p[1] == '-'))) {
            ok = false;
            return 0;
        }
        ++p;
        char* end = nullptr;
        errno = 0;
        T value = std::is_signed_v<T> ? static_cast<T>(std::strtoll(p, &end, 10)) : static_cast<T>(std::strtoull(p, &end, 10));
        if (errno != 0 || end == p) ok = false;
        p = end;
        return value;
    }
    std::string name() {
        std::string bytes;
        if (!ok || !bytes_of_hex(p, bytes)) {
            ok = false;
            return bytes;
        }
        p += 2 * bytes.size();
        return bytes;
    }
};

void append_sums(std::string& text, const StepSums& sums) {
    char line[160];
    std::snprintf(line, sizeof line, " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %lld %" PRIu64 " %lld",
                  sums.rx_bytes, sums.tx_bytes, sums.resets, sums.samples, sums.peak_rx_bytes, sums.peak_rx_seconds,
                  sums.peak_tx_bytes, sums.peak_tx_seconds);
    text += line;
}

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

StepSums read_sums(LineReader& in) {
    StepSums sums;
    sums.rx_bytes = in.number<uint64_t>();
    sums.tx_bytes = in.number<uint64_t>();
    sums.resets = in.number<uint64_t>();
    sums.samples = in.number<uint64_t>();
    sums.peak_rx_bytes = in.number<uint64_t>();
    sums.peak_rx_seconds = in.number<long long>();
    sums.peak_tx_bytes = in.number<uint64_t>();
    sums.peak_tx_seconds = in.number<long long>();
    // Peaks are of steps of a rate; anything else is no index of ours.
    if (sums.peak_rx_seconds < 1 || sums.peak_rx_seconds > peak_step_seconds_max || sums.peak_tx_seconds < 1 ||
        sums.peak_tx_seconds > peak_step_seconds_max)
        in.ok = false;
    return sums;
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
        for (IndexTail::Interface& it : interfaces) {
            block.state.push_back(it.last);
            block.sums.push_back(it.sums);
            it.sums = StepSums{};
        }
    }
};

// Goes on cutting fd into blocks from where the index's tail stands up to end (the size the log had).
void cut_blocks(int fd, uint64_t end, uint64_t block_bytes_min, LogIndex& index) {
    IndexTail& tail = index.tail;
    Cutter cutter(tail.interfaces);
    IndexBlock block;
    block.begin = index.indexed_end();
    block.has_rows = tail.has_rows;
    block.lowest = tail.lowest;
    block.highest = tail.highest;
    uint64_t scanned = std::max(tail.scanned_end, block.begin);
    LogReader reader;
    open_range_reader(reader, fd, scanned, end);
    for_each_row_line(reader, [&](const char* line, size_t length) {
        TrafficRow row;
        if (parse_row(line, length, row)) {
            cutter.add(row);
            if (!block.has_rows) {
                block.has_rows = true;
                block.lowest = block.highest = row.stamp;
            } else {
                block.lowest = std::min(block.lowest, row.stamp);
                block.highest = std::max(block.highest, row.stamp);
            }
        }
        scanned = reader.front_offset + static_cast<uint64_t>(line + length - reader.buffer.get());
        // The state saved at a block's end (about state_bytes an interface) stays a small share of it.
        uint64_t wanted = std::max<uint64_t>(block_bytes_min, block_bytes_min / index_state_share * state_bytes *
                                                                  static_cast<uint64_t>(cutter.interfaces.size()));
        if (scanned - block.begin >= wanted && cutter.open_drops == 0 && cutter.holding == 0) {
            block.end = scanned;
            cutter.end_block(block);
            index.blocks.push_back(std::move(block));
            block = IndexBlock{};
            block.begin = scanned;
        }
    });
    close_log_reader(reader);
    tail.scanned_end = scanned;
    tail.has_rows = block.has_rows;
    tail.lowest = block.lowest;
    tail.highest = block.highest;
    tail.interfaces = std::move(cutter.interfaces);
}

// Replaces the index with text, atomically (core/atomic_file.h); only a regular file or a new name, so
// that a FIFO or device planted at the index's name is never written to.
void replace_index(const std::string& path, const std::string& text) {
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return;
    std::string error;
    write_file_atomically(path, text, error, TemporaryKind::unnamed_first, Durability::cache);
}

bool read_index_file(const std::string& path, std::string& text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat about {};
    bool ok = fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && static_cast<uint64_t>(about.st_size) <= index_bytes_max;
    if (ok) {
        text.resize(static_cast<size_t>(about.st_size));
        size_t got = 0;
        ok = read_range(fd, 0, text.data(), text.size(), got) && got == text.size();
    }
    close(fd);
    return ok;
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

std::string index_text(const LogIndex& index) {
    std::string text = std::string(index_magic) + "\n";
    char line[160];
    const LogIdentity& id = index.log;
    std::snprintf(line, sizeof line, "log %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n",
                  id.device, id.inode, id.size, id.change_seconds, id.change_nanoseconds, id.modify_seconds,
                  id.modify_nanoseconds);
    text += line;
    for (const IndexBlock& b : index.blocks) {
        std::snprintf(line, sizeof line, "block %" PRIu64 " %" PRIu64 " %d %lld %lld %zu\n", b.begin, b.end,
                      b.has_rows ? 1 : 0, b.lowest, b.highest, b.state.size());
        text += line;
        for (size_t k = 0; k < b.state.size(); ++k) {
            const IndexedInterface& it = b.state[k];
            const StepSums& sums = b.sums[k];
            std::snprintf(line, sizeof line, " %lld %llu %llu", it.stamp, it.rx, it.tx);
            text += hex_text(it.name) + line;
            append_sums(text, sums);
            text += '\n';
        }
    }
    const IndexTail& t = index.tail;
    std::snprintf(line, sizeof line, "tail %" PRIu64 " %d %lld %lld %zu\n", t.scanned_end, t.has_rows ? 1 : 0, t.lowest,
                  t.highest, t.interfaces.size());
    text += line;
    for (const IndexTail::Interface& it : t.interfaces) {
        std::snprintf(line, sizeof line, " %lld %llu %llu %d %lld %" PRIu64 " %" PRIu64 " %lld %lld", it.last.stamp,
                      it.last.rx, it.last.tx, it.drop_open ? 1 : 0, it.deadline, it.base.rx, it.base.tx,
                      it.base.rx_stamp, it.base.tx_stamp);
        text += hex_text(it.last.name) + line;
        append_sums(text, it.sums);
        std::snprintf(line, sizeof line, " %zu\n", it.held.size());
        text += line;
        for (const HeldSample& h : it.held) {
            std::snprintf(line, sizeof line, "held %lld %" PRIu64 " %" PRIu64 " %d\n", h.stamp, h.rx, h.tx,
                          h.starts_over ? 1 : 0);
            text += line;
        }
    }
    return text + check_line(fnv1a(text.data(), text.size()));
}

bool parse_index_text(const std::string& text, LogIndex& index) {
    index = LogIndex{};
    size_t check_at = text.rfind("check ");
    if (check_at == std::string::npos || (check_at > 0 && text[check_at - 1] != '\n')) return false;
    const std::string expected = check_line(fnv1a(text.data(), check_at));
    if (text.compare(check_at, std::string::npos, expected) != 0) return false;
    LineReader in{text.c_str()};
    in.word(index_magic);
    in.end_line();
    LogIdentity& id = index.log;
    in.word("log");
    id.device = in.number<uint64_t>();
    id.inode = in.number<uint64_t>();
    id.size = in.number<uint64_t>();
    id.change_seconds = in.number<int64_t>();
    id.change_nanoseconds = in.number<int64_t>();
    id.modify_seconds = in.number<int64_t>();
    id.modify_nanoseconds = in.number<int64_t>();
    in.end_line();
    uint64_t expected_begin = 0;
    while (in.ok && in.at("block ")) {
        IndexBlock b;
        in.word("block");
        b.begin = in.number<uint64_t>();
        b.end = in.number<uint64_t>();
        int has_rows = in.number<int>();
        b.lowest = in.number<long long>();
        b.highest = in.number<long long>();
        size_t count = in.number<size_t>();
        in.end_line();
        if (!in.ok || b.begin != expected_begin || b.end <= b.begin || b.end > id.size || (has_rows != 0 && has_rows != 1) ||
            (has_rows && b.lowest > b.highest) || count > interfaces_most) {
            return false;
        }
        b.has_rows = has_rows == 1;
        for (size_t k = 0; k < count && in.ok; ++k) {
            IndexedInterface it;
            it.name = in.name();
            it.stamp = in.number<long long>();
            it.rx = in.number<unsigned long long>();
            it.tx = in.number<unsigned long long>();
            StepSums sums = read_sums(in);
            in.end_line();
            b.state.push_back(std::move(it));
            b.sums.push_back(sums);
        }
        expected_begin = b.end;
        index.blocks.push_back(std::move(b));
    }
    IndexTail& t = index.tail;
    in.word("tail");
    t.scanned_end = in.number<uint64_t>();
    int has_rows = in.number<int>();
    t.lowest = in.number<long long>();
    t.highest = in.number<long long>();
    size_t count = in.number<size_t>();
    in.end_line();
    if (!in.ok || t.scanned_end < expected_begin || t.scanned_end > id.size || (has_rows != 0 && has_rows != 1) ||
        count > interfaces_most) {
        return false;
    }
    t.has_rows = has_rows == 1;
    for (size_t k = 0; k < count && in.ok; ++k) {
        IndexTail::Interface it;
        it.last.name = in.name();
        it.last.stamp = in.number<long long>();
        it.last.rx = in.number<unsigned long long>();
        it.last.tx = in.number<unsigned long long>();
        int open = in.number<int>();
        it.deadline = in.number<long long>();
        it.base.rx = in.number<uint64_t>();
        it.base.tx = in.number<uint64_t>();
        it.base.rx_stamp = in.number<long long>();
        it.base.tx_stamp = in.number<long long>();
        it.sums = read_sums(in);
        size_t held = in.number<size_t>();
        in.end_line();
        if ((open != 0 && open != 1) || held > held_most) return false;
        it.drop_open = open == 1;
        for (size_t h = 0; h < held && in.ok; ++h) {
            HeldSample sample;
            in.word("held");
            sample.stamp = in.number<long long>();
            sample.rx = in.number<uint64_t>();
            sample.tx = in.number<uint64_t>();
            int starts_over = in.number<int>();
            in.end_line();
            if (starts_over != 0 && starts_over != 1) return false;
            sample.starts_over = starts_over == 1;
            it.held.push_back(sample);
        }
        t.interfaces.push_back(std::move(it));
    }
    return in.ok && in.p == text.c_str() + check_at;
}

bool load_trusted_index(const std::string& log_path, int fd, LogIndex& index) {
    struct stat about {};
    std::string text;
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode) || !read_index_file(index_path_of(log_path), text)) return false;
    return parse_index_text(text, index) && index.log == identity_of(about);
}

void update_log_index(const std::string& log_path, int fd, const struct stat& before, uint64_t block_bytes_min) {
    struct stat now {};
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) return;
    // The recorder's descriptor may be write-only: the rows are read through one of our own, of the same file.
    int reading = open(log_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat same {};
    if (reading < 0) return;
    if (fstat(reading, &same) != 0 || same.st_dev != now.st_dev || same.st_ino != now.st_ino) {
        close(reading);
        return;
    }
    LogIndex index;
    std::string text;
    bool extend = read_index_file(index_path_of(log_path), text) && parse_index_text(text, index) &&
                  index.log == identity_of(before) && index.indexed_end() <= static_cast<uint64_t>(now.st_size);
    if (!extend || index.tail.scanned_end > static_cast<uint64_t>(now.st_size)) index = LogIndex{};
    // The log as it is now, and no byte after it: whatever changes later is seen by its change time.
    index.log = identity_of(now);
    cut_blocks(reading, index.log.size, block_bytes_min, index);
    close(reading);
    replace_index(index_path_of(log_path), index_text(index));
}
