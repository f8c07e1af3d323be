#include "core/log_index.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <unordered_map>

#include "core/atomic_file.h"
#include "core/day_finder.h"
#include "core/hex_text.h"
#include "core/log_reader.h"
#include "core/traffic_row.h"

namespace {

constexpr const char* index_magic = "wiretally-log-index 3";
constexpr uint64_t index_bytes_max = uint64_t(64) << 20;  // far above any real index; more is no index
constexpr uint64_t state_bytes = 48;                      // one interface's saved state, about
constexpr size_t interfaces_most = 1000000;               // in one saved state; more is no index
constexpr size_t held_most = 1000000;                     // samples held by one interface; more is no index

uint64_t rotate_left(uint64_t v, int bits) { return v << bits | v >> (64 - bits); }

uint64_t little_endian_word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// The check of the index's bytes: eight at a time in four lanes, so that checking an index of megabytes
// costs little beside reading it. Each step is a bijection of its lane, so a change within one word is
// always seen.
uint64_t check_of(const char* p, size_t n) {
    constexpr uint64_t k1 = 0x9e3779b97f4a7c15ULL, k2 = 0xc2b2ae3d27d4eb4fULL;
    uint64_t lane[4] = {k1, k2, k1 ^ n, k2 ^ n};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int l = 0; l < 4; ++l) lane[l] = rotate_left(lane[l] ^ little_endian_word(p + i + 8 * l) * k2, 31) * k1;
    }
    uint64_t hash = n * k1;
    for (uint64_t v : lane) hash = rotate_left(hash ^ v * k2, 27) * k1 + k2;
    for (; i < n; ++i) hash = (hash ^ static_cast<unsigned char>(p[i])) * 0x100000001b3ULL;
    hash ^= hash >> 33;
    hash *= k2;
    return hash ^ hash >> 29;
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
    // A decimal number in T's range, a minus sign only for signed types.
    template <typename T>
    T number() {
        if (!ok || *p != ' ') {
            ok = false;
            return 0;
        }
        ++p;
        const bool negative = std::is_signed_v<T> && *p == '-';
        if (negative) ++p;
        const uint64_t most = static_cast<uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
        uint64_t value = 0;
        const char* first = p;
        for (; *p >= '0' && *p <= '9'; ++p) {
            const uint64_t digit = static_cast<uint64_t>(*p - '0');
            if (value > (most - digit) / 10) {
                ok = false;
                return 0;
            }
            value = value * 10 + digit;
        }
        if (p == first) {
            ok = false;
            return 0;
        }
        if (negative) return value == 0 ? 0 : static_cast<T>(-static_cast<T>(value - 1) - 1);
        return static_cast<T>(value);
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
        block.interfaces = interfaces.size();
        for (IndexTail::Interface& it : interfaces) {
            block.state.push_back(it.last);
            block.sums.push_back(it.sums);
            it.sums = StepSums{};
        }
    }
};

// Goes on cutting fd into blocks from begin (the last block's end), where the tail stands, up to end (the
// size the log had); the blocks it ends are added to blocks.
void cut_blocks(int fd, uint64_t begin, uint64_t end, uint64_t block_bytes_min, IndexTail& tail,
                std::vector<IndexBlock>& blocks) {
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
    open_range_reader(reader, fd, scanned, end);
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
            if (!block.has_rows) {
                block.has_rows = true;
                block.lowest = block.highest = row.stamp;
            } else {
                block.lowest = std::min(block.lowest, row.stamp);
                block.highest = std::max(block.highest, row.stamp);
            }
        }
        scanned = line_start + length;
        if (scanned - block.begin >= wanted && cutter.open_drops == 0 && cutter.holding == 0) end_block_at(scanned);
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

// Whose index is taken: the log's owner's, root's or our own; anyone else's could describe any figures.
bool trusted_owner(uid_t owner, uid_t log_owner) { return owner == log_owner || owner == 0 || owner == geteuid(); }

// The index at path, when it is a regular file of sensible size that the log's owner, root or we wrote.
bool read_index_file(const std::string& path, uid_t log_owner, std::string& text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat about {};
    bool ok = fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && static_cast<uint64_t>(about.st_size) <= index_bytes_max &&
              trusted_owner(about.st_uid, log_owner);
    if (ok) {
        text.resize(static_cast<size_t>(about.st_size));
        size_t got = 0;
        ok = read_range(fd, 0, text.data(), text.size(), got) && got == text.size();
    }
    close(fd);
    return ok;
}

// A block's line, then its figures, each interface's on a line; the line gives the figures' bytes, so that
// a reader passes over the figures it does not use.
void append_block_text(std::string& text, const IndexBlock& b) {
    std::string figures;
    char line[160];
    for (size_t k = 0; k < b.state.size(); ++k) {
        const IndexedInterface& it = b.state[k];
        std::snprintf(line, sizeof line, " %lld %llu %llu", it.stamp, it.rx, it.tx);
        figures += hex_text(it.name) + line;
        append_sums(figures, b.sums[k]);
        figures += '\n';
    }
    std::snprintf(line, sizeof line, "block %" PRIu64 " %" PRIu64 " %d %lld %lld %zu %zu\n", b.begin, b.end,
                  b.has_rows ? 1 : 0, b.lowest, b.highest, b.state.size(), figures.size());
    text += line;
    text += figures;
}

void append_tail_text(std::string& text, const IndexTail& t) {
    char line[200];
    std::snprintf(line, sizeof line, "tail %" PRIu64 " %d %lld %d %lld %lld %zu\n", t.scanned_end, t.seen_row ? 1 : 0,
                  t.last_stamp, t.has_rows ? 1 : 0, t.lowest, t.highest, t.interfaces.size());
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
}

// The log as the index describes it, then the check of everything before it: the end of every index.
void append_log_and_check(std::string& text, const LogIdentity& id) {
    char line[200];
    std::snprintf(line, sizeof line, "log %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n",
                  id.device, id.inode, id.size, id.change_seconds, id.change_nanoseconds, id.modify_seconds,
                  id.modify_nanoseconds);
    text += line;
    text += check_line(check_of(text.data(), text.size()));
}

// Where the check line starts, when the check holds for the bytes before it.
bool checked(const std::string& text, size_t& check_at) {
    check_at = text.rfind("check ");
    if (check_at == std::string::npos || (check_at > 0 && text[check_at - 1] != '\n')) return false;
    return text.compare(check_at, std::string::npos, check_line(check_of(text.data(), check_at))) == 0;
}

bool flag(LineReader& in, bool& value) {
    int number = in.number<int>();
    value = number == 1;
    return in.ok && (number == 0 || number == 1);
}

// A block's line; where its figures lie is taken on trust only as far as the text reaches.
bool read_block_header(LineReader& in, const std::string& text, IndexBlock& b) {
    in.word("block");
    b.begin = in.number<uint64_t>();
    b.end = in.number<uint64_t>();
    bool has_rows = false;
    bool ok = flag(in, has_rows);
    b.has_rows = has_rows;
    b.lowest = in.number<long long>();
    b.highest = in.number<long long>();
    b.interfaces = in.number<size_t>();
    b.figures_bytes = in.number<size_t>();
    in.end_line();
    b.figures_at = static_cast<size_t>(in.p - text.c_str());
    return ok && in.ok && b.end > b.begin && (!has_rows || b.lowest <= b.highest) && b.interfaces <= interfaces_most &&
           b.figures_bytes <= text.size() - b.figures_at;
}

bool read_tail(LineReader& in, IndexTail& t) {
    in.word("tail");
    t.scanned_end = in.number<uint64_t>();
    bool ok = flag(in, t.seen_row);
    t.last_stamp = in.number<long long>();
    ok = flag(in, t.has_rows) && ok;
    t.lowest = in.number<long long>();
    t.highest = in.number<long long>();
    size_t count = in.number<size_t>();
    in.end_line();
    if (!ok || !in.ok || count > interfaces_most) return false;
    t.interfaces.resize(count);
    for (IndexTail::Interface& it : t.interfaces) {
        it.last.name = in.name();
        it.last.stamp = in.number<long long>();
        it.last.rx = in.number<unsigned long long>();
        it.last.tx = in.number<unsigned long long>();
        ok = flag(in, it.drop_open);
        it.deadline = in.number<long long>();
        it.base.rx = in.number<uint64_t>();
        it.base.tx = in.number<uint64_t>();
        it.base.rx_stamp = in.number<long long>();
        it.base.tx_stamp = in.number<long long>();
        it.sums = read_sums(in);
        size_t held = in.number<size_t>();
        in.end_line();
        if (!ok || !in.ok || held > held_most) return false;
        for (size_t h = 0; h < held && in.ok; ++h) {
            HeldSample sample;
            in.word("held");
            sample.stamp = in.number<long long>();
            sample.rx = in.number<uint64_t>();
            sample.tx = in.number<uint64_t>();
            ok = flag(in, sample.starts_over);
            in.end_line();
            if (!ok) return false;
            it.held.push_back(sample);
        }
    }
    return in.ok;
}

bool read_log_line(LineReader& in, LogIdentity& id) {
    in.word("log");
    id.device = in.number<uint64_t>();
    id.inode = in.number<uint64_t>();
    id.size = in.number<uint64_t>();
    id.change_seconds = in.number<int64_t>();
    id.change_nanoseconds = in.number<int64_t>();
    id.modify_seconds = in.number<int64_t>();
    id.modify_nanoseconds = in.number<int64_t>();
    in.end_line();
    return in.ok;
}

// The tail and the log line of text, which start at tail_at and end where the check line starts.
bool read_end(const std::string& text, size_t tail_at, size_t check_at, IndexTail& tail, LogIdentity& id) {
    LineReader in{text.c_str() + tail_at};
    return read_tail(in, tail) && read_log_line(in, id) && in.p == text.c_str() + check_at;
}

bool bounds_hold(uint64_t indexed_end, const IndexTail& tail, const LogIdentity& id) {
    return indexed_end <= id.size && tail.scanned_end >= indexed_end && tail.scanned_end <= id.size;
}

// From an index that held for the log before the append (before): the text of the blocks, to be kept as
// it stands, where they end and the tail, so that only what follows is cut. The blocks themselves are
// not read again: the check has shown they are what a recorder wrote.
bool take_for_extension(std::string& text, const LogIdentity& before, std::string& kept, uint64_t& indexed_end,
                        IndexTail& tail) {
    size_t check_at = 0;
    if (!checked(text, check_at)) return false;
    const size_t tail_line = text.rfind("\ntail ", check_at);
    if (tail_line == std::string::npos) return false;
    const size_t tail_at = tail_line + 1;
    LogIdentity id;
    if (!read_end(text, tail_at, check_at, tail, id) || !(id == before)) return false;
    indexed_end = 0;
    const size_t last_block = text.rfind("\nblock ", tail_at);
    if (last_block != std::string::npos) {
        LineReader in{text.c_str() + last_block + 1};
        IndexBlock header;
        if (!read_block_header(in, text, header)) return false;
        indexed_end = header.end;
    }
    if (!bounds_hold(indexed_end, tail, id)) return false;
    text.resize(tail_at);
    kept = std::move(text);
    return true;
}

std::string first_line() { return std::string(index_magic) + "\n"; }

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
    std::string text = first_line();
    for (const IndexBlock& b : index.blocks) append_block_text(text, b);
    append_tail_text(text, index.tail);
    append_log_and_check(text, index.log);
    return text;
}

bool parse_index_text(std::string text, LogIndex& index) {
    index = LogIndex{};
    size_t check_at = 0;
    if (!checked(text, check_at)) return false;
    LineReader in{text.c_str()};
    in.word(index_magic);
    in.end_line();
    uint64_t expected_begin = 0;
    while (in.ok && in.at("block ")) {
        IndexBlock b;
        if (!read_block_header(in, text, b) || b.begin != expected_begin) return false;
        in.p += b.figures_bytes;  // read when a reader uses them
        expected_begin = b.end;
        index.blocks.push_back(std::move(b));
    }
    if (!in.ok || !read_end(text, static_cast<size_t>(in.p - text.c_str()), check_at, index.tail, index.log) ||
        !bounds_hold(expected_begin, index.tail, index.log))
        return false;
    index.text = std::move(text);
    return true;
}

bool fill_block_figures(LogIndex& index, size_t b) {
    IndexBlock& block = index.blocks[b];
    if (block.state.size() == block.interfaces && block.sums.size() == block.interfaces) return true;
    block.state.resize(block.interfaces);
    block.sums.resize(block.interfaces);
    LineReader in{index.text.c_str() + block.figures_at};
    for (size_t k = 0; k < block.interfaces && in.ok; ++k) {
        IndexedInterface& it = block.state[k];
        it.name = in.name();
        it.stamp = in.number<long long>();
        it.rx = in.number<unsigned long long>();
        it.tx = in.number<unsigned long long>();
        block.sums[k] = read_sums(in);
        in.end_line();
    }
    if (in.ok && in.p == index.text.c_str() + block.figures_at + block.figures_bytes) return true;
    block.state.clear();
    block.sums.clear();
    return false;
}

bool load_trusted_index(const std::string& log_path, int fd, LogIndex& index) {
    struct stat about {};
    std::string text;
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode) || !read_index_file(index_path_of(log_path), about.st_uid, text))
        return false;
    return parse_index_text(text, index) && index.log == identity_of(about);
}

void update_log_index(const std::string& log_path, int fd, const struct stat& before, uint64_t block_bytes_min) {
    struct stat now {};
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) return;
    // Something at the index's name that is no index we could trust is left alone, and the log uncut.
    const std::string path = index_path_of(log_path);
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0 && (!S_ISREG(existing.st_mode) || !trusted_owner(existing.st_uid, now.st_uid)))
        return;
    // The recorder's descriptor may be write-only: the rows are read through one of our own, of the same file.
    int reading = open(log_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat same {};
    if (reading < 0) return;
    if (fstat(reading, &same) != 0 || same.st_dev != now.st_dev || same.st_ino != now.st_ino) {
        close(reading);
        return;
    }
    std::string text, kept;
    uint64_t indexed_end = 0;
    IndexTail tail;
    const bool extend = read_index_file(path, now.st_uid, text) &&
                        take_for_extension(text, identity_of(before), kept, indexed_end, tail) &&
                        tail.scanned_end <= static_cast<uint64_t>(now.st_size);
    if (!extend) {
        kept = first_line();
        indexed_end = 0;
        tail = IndexTail{};
    }
    // The log as it is now, and no byte after it: whatever changes later is seen by its change time.
    const LogIdentity id = identity_of(now);
    std::vector<IndexBlock> blocks;
    cut_blocks(reading, indexed_end, id.size, block_bytes_min, tail, blocks);
    close(reading);
    for (const IndexBlock& b : blocks) append_block_text(kept, b);
    append_tail_text(kept, tail);
    append_log_and_check(kept, id);
    replace_index(path, kept);
}
