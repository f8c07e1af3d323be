/*
 * Writes the log index and its blocks file as text and reads both back. Writers build a body, run
 * check_of over it and append the check line. Readers verify that check first, then walk the
 * fields with a LineReader, whose failure sticks, so a run of reads needs one test at its end.
 * Both sides must keep the same field order. A blocks file is read in stages: parse_index_text
 * gives the table's size and check, parse_blocks_table needs them to read the block lines, and
 * parse_block_figures needs a block's line to read its figures.
 */
#include "core/log_index_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/hex_text.h"

namespace {

constexpr const char* index_magic = "wiretally-log-index 6";
constexpr const char* blocks_magic = "wiretally-log-blocks 6";
// These limits are tested before a count from the text sizes a vector or bounds a loop.
constexpr size_t interfaces_most = 1000000;  // in one saved state; more is no index
constexpr size_t held_most = 1000000;        // samples held by one interface; more is no index

// bits must lie from 1 to 63: with 0 the right shift would be by 64, which is undefined.
uint64_t rotate_left(uint64_t v, int bits) { return v << bits | v >> (64 - bits); }

uint64_t little_endian_word(const char* p) {
    uint64_t w;
    // Copied rather than cast, because p may have any alignment. The swap below gives a big-endian
    // machine the same word, and so the same check, for the same bytes.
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
    // The length goes into two lanes and again into the final hash, so texts of different lengths
    // start from different states.
    uint64_t lane[4] = {k1, k2, k1 ^ n, k2 ^ n};
    size_t i = 0;
    // With n = 70 the lanes take bytes 0 to 63 in two rounds, and the bytewise loop further down
    // takes the last 6.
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

// Reads pairs of lowercase digits up to a space, a line end or the closing NUL: "6c6f 12" gives
// the two bytes "lo". An odd number of digits fails, because the stopping byte is then taken as a
// low digit and has no value; this also keeps the loop from stepping over the NUL. An empty name
// and one of more than 31 bytes are refused.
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
    // Points into text that must end in a NUL and outlive the reader. The NUL matches no expected
    // byte, so it stops the reads without a separate end pointer.
    const char* p;
    bool ok = true;

    // Looks ahead without moving p and without regard to ok, so loops test ok as well.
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
        // The magnitude of a signed minimum is one more than the maximum: for int, 2147483648 is
        // allowed after a minus sign and 2147483647 without one.
        const uint64_t most = static_cast<uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
        uint64_t value = 0;
        const char* first = p;
        for (; *p >= '0' && *p <= '9'; ++p) {
            const uint64_t digit = static_cast<uint64_t>(*p - '0');
            // Tested before multiplying, so value cannot wrap. For uint64_t with value
            // 1844674407370955161, the digit 5 passes and gives the maximum, while 6 is refused.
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
        // Negates value - 1 and then subtracts 1, because the minimum's magnitude does not fit in
        // T: for int, 2147483648 becomes -2147483647 and then -2147483648. Zero is handled apart,
        // since value - 1 would wrap.
        if (negative) return value == 0 ? 0 : static_cast<T>(-static_cast<T>(value - 1) - 1);
        return static_cast<T>(value);
    }
    std::string name() {
        std::string bytes;
        if (!ok || !bytes_of_hex(p, bytes)) {
            ok = false;
            return bytes;
        }
        // Two digits were read for each byte of the name; p is left at the byte that stopped them.
        p += 2 * bytes.size();
        return bytes;
    }
};

// Starts with a space and adds no line end, so the sums can follow other fields and the caller can
// put more after them, as append_tail_text does with its count of held samples.
void append_sums(std::string& text, const StepSums& sums) {
    char line[160];
    std::snprintf(line, sizeof line, " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %lld %" PRIu64 " %lld",
                  sums.rx_bytes, sums.tx_bytes, sums.resets, sums.samples, sums.peak_rx_bytes, sums.peak_rx_seconds,
                  sums.peak_tx_bytes, sums.peak_tx_seconds);
    text += line;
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

// The line is left open: index_text goes on with the table's check and the counts of the blocks
// file.
void append_identity(std::string& text, const char* word, const LogIdentity& id) {
    char line[200];
    std::snprintf(line, sizeof line, "%s %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64, word,
                  id.device, id.inode, id.size, id.change_seconds, id.change_nanoseconds, id.modify_seconds,
                  id.modify_nanoseconds);
    text += line;
}

// The fields are assigned even when reading fails, with 0 from the failure on, so id counts only
// when the result is true. A caller may also test in.ok later, as parse_index_text does.
bool read_identity(LineReader& in, const char* word, LogIdentity& id) {
    in.word(word);
    id.device = in.number<uint64_t>();
    id.inode = in.number<uint64_t>();
    id.size = in.number<uint64_t>();
    id.change_seconds = in.number<int64_t>();
    id.change_nanoseconds = in.number<int64_t>();
    id.modify_seconds = in.number<int64_t>();
    id.modify_nanoseconds = in.number<int64_t>();
    return in.ok;
}

// A block's figures: each interface's on a line.
std::string figures_text(const IndexBlock& b) {
    std::string figures;
    char line[160];
    // state and sums run in parallel, so sums must have an entry for every index of state.
    for (size_t k = 0; k < b.state.size(); ++k) {
        const IndexedInterface& it = b.state[k];
        std::snprintf(line, sizeof line, " %lld %llu %llu", it.stamp, it.rx, it.tx);
        // In hex a name can hold spaces or line ends without breaking the line into wrong fields.
        figures += hex_text(it.name) + line;
        append_sums(figures, b.sums[k]);
        figures += '\n';
    }
    return figures;
}

// Each block's line to the table, its figures to the figures that follow the table.
void append_blocks(std::string& table, std::string& figures, const std::vector<IndexBlock>& blocks) {
    for (const IndexBlock& b : blocks) {
        const std::string mine = figures_text(b);
        char line[200];
        // figures.size() is taken before this block's figures are appended, so it is their offset.
        // If the first block has 120 bytes of figures, its line says 0 and 120 and the next
        // block's offset is 120. Offsets count from the end of the table, so a longer table leaves
        // the earlier ones valid.
        std::snprintf(line, sizeof line, "block %" PRIu64 " %" PRIu64 " %d %lld %lld %zu %zu %zu %016" PRIx64 "\n", b.begin,
                      b.end, b.has_rows ? 1 : 0, b.lowest, b.highest, b.state.size(), figures.size(), mine.size(),
                      check_of(mine.data(), mine.size()));
        table += line;
        figures += mine;
    }
}

// Sixteen hex digits after a space, as check lines and block lines write them.
uint64_t hex_check(LineReader& in) {
    // The span of 16 digits proves that p[1] to p[16] come before the NUL, so p[17] can be read. A
    // seventeenth digit is refused there, which also stops strtoull after exactly 16.
    if (!in.ok || in.p[0] != ' ' || std::strspn(in.p + 1, "0123456789abcdef") < 16 ||
        (in.p[17] != ' ' && in.p[17] != '\n')) {
        in.ok = false;
        return 0;
    }
    const uint64_t value = std::strtoull(in.p + 1, nullptr, 16);
    in.p += 17;
    return value;
}

void append_tail_text(std::string& text, const IndexTail& t) {
    char line[200];
    // The number of interfaces here, and of held samples at the end of each interface's line, is
    // all that tells read_tail how many lines follow; no line marks an end.
    std::snprintf(line, sizeof line, "tail %" PRIu64 " %d %lld %d %lld %lld %zu\n", t.scanned_end, t.seen_row ? 1 : 0,
                  t.last_stamp, t.has_rows ? 1 : 0, t.lowest, t.highest, t.interfaces.size());
    text += line;
    for (const IndexTail::Interface& it : t.interfaces) {
        std::snprintf(line, sizeof line, " %lld %llu %llu %" PRIu64 " %" PRIu64 " %lld %lld", it.last.stamp, it.last.rx,
                      it.last.tx, it.base.rx, it.base.tx, it.base.rx_stamp, it.base.tx_stamp);
        text += hex_text(it.last.name) + line;
        append_sums(text, it.sums);
        std::snprintf(line, sizeof line, " %zu\n", it.held.size());
        text += line;
        for (const IndexHeld& h : it.held) {
            std::snprintf(line, sizeof line, "held %lld %" PRIu64 " %" PRIu64 " %d\n", h.stamp, h.rx, h.tx,
                          h.starts_over ? 1 : 0);
            text += line;
        }
    }
}

// Where the check line starts, when the check holds for the bytes before it.
bool checked(const std::string& text, size_t& check_at) {
    // The last match is taken, and it must begin a line. Comparing through to the end of the text
    // then means that nothing may follow the check line.
    check_at = text.rfind("check ");
    if (check_at == std::string::npos || (check_at > 0 && text[check_at - 1] != '\n')) return false;
    return text.compare(check_at, std::string::npos, check_line(check_of(text.data(), check_at))) == 0;
}

bool flag(LineReader& in, bool& value) {
    // A number such as 2 is refused by the result alone and leaves in.ok true, so callers must
    // keep the result beside in.ok.
    int number = in.number<int>();
    value = number == 1;
    return in.ok && (number == 0 || number == 1);
}

// A block's line in the table.
bool read_block_line(LineReader& in, IndexBlock& b) {
    in.word("block");
    b.begin = in.number<uint64_t>();
    b.end = in.number<uint64_t>();
    bool has_rows = false;
    bool ok = flag(in, has_rows);
    b.has_rows = has_rows;
    b.lowest = in.number<long long>();
    b.highest = in.number<long long>();
    b.interfaces = in.number<size_t>();
    b.figures_at = in.number<uint64_t>();
    b.figures_bytes = in.number<uint64_t>();
    b.figures_check = hex_check(in);
    in.end_line();
    // A block must cover at least one byte, and its stamps are compared only when it has rows. The
    // last test lets parse_blocks_table add figures_at and figures_bytes without wrapping.
    return ok && in.ok && b.end > b.begin && (!has_rows || b.lowest <= b.highest) && b.interfaces <= interfaces_most &&
           b.figures_bytes <= UINT64_MAX - b.figures_at;
}

// Where the table's check line starts in a blocks file's text, and where the figures after it start.
bool table_of(const std::string& text, size_t& check_at, size_t& figures_at) {
    // The first check line is wanted here, unlike in checked, because the figures follow the
    // table. The check covers the bytes before it, the preceding line end included.
    const size_t line = text.find("\ncheck ");
    if (line == std::string::npos) return false;
    check_at = line + 1;
    const size_t end = text.find('\n', check_at);
    if (end == std::string::npos) return false;
    figures_at = end + 1;
    return text.compare(check_at, figures_at - check_at, check_line(check_of(text.data(), check_at))) == 0;
}

bool read_tail(LineReader& in, IndexTail& t) {
    in.word("tail");
    t.scanned_end = in.number<uint64_t>();
    bool ok = flag(in, t.seen_row);
    t.last_stamp = in.number<long long>();
    // flag stands before ok so that the field is read even when the earlier flag was bad; the
    // other order would skip it and shift the fields after it.
    ok = flag(in, t.has_rows) && ok;
    t.lowest = in.number<long long>();
    t.highest = in.number<long long>();
    size_t count = in.number<size_t>();
    in.end_line();
    if (!ok || !in.ok || count > interfaces_most) return false;
    t.interfaces.resize(count);
    for (IndexTail::Interface& it : t.interfaces) {
        // The name opens the line without a leading space, so it is read by name and not by
        // number.
        it.last.name = in.name();
        it.last.stamp = in.number<long long>();
        it.last.rx = in.number<unsigned long long>();
        it.last.tx = in.number<unsigned long long>();
        it.base.rx = in.number<uint64_t>();
        it.base.tx = in.number<uint64_t>();
        it.base.rx_stamp = in.number<long long>();
        it.base.tx_stamp = in.number<long long>();
        it.sums = read_sums(in);
        size_t held = in.number<size_t>();
        in.end_line();
        if (!in.ok || held > held_most) return false;
        for (size_t h = 0; h < held && in.ok; ++h) {
            IndexHeld sample;
            in.word("held");
            sample.stamp = in.number<long long>();
            sample.rx = in.number<uint64_t>();
            sample.tx = in.number<uint64_t>();
            ok = flag(in, sample.starts_over);
            in.end_line();
            if (!ok) return false;
            // Samples are appended as their lines are read, so a large count in the text takes
            // memory only for lines that are there.
            it.held.push_back(sample);
        }
    }
    return in.ok;
}

// Exactly n lowercase hex digits at p, as a number.
bool fixed_hex(const char*& p, int n, uint64_t& value) {
    value = 0;
    for (int k = 0; k < n; ++k, ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        // Sixteen digits fill the 64 bits exactly, so n must not be above 16.
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

// The last line of the index: the log's size and times, in fixed-width hex so that a recording rewrites it
// in place.
bool read_log_line(const char* p, LogIdentity& log) {
    uint64_t size = 0, change = 0, change_ns = 0, modify = 0, modify_ns = 0;
    if (std::strncmp(p, "log ", 4) != 0) return false;
    p += 4;
    // The order of these terms is the layout of the line, since each moves p; the first mismatch
    // ends the walk. The check line does not cover this line, so the exact digits, separators and
    // nanosecond ranges are its own test. The fields below are filled even on failure.
    const bool ok = fixed_hex(p, 16, size) && *p++ == ' ' &&
                    fixed_hex(p, 16, change) && *p++ == ' ' && fixed_hex(p, 8, change_ns) && *p++ == ' ' &&
                    fixed_hex(p, 16, modify) && *p++ == ' ' && fixed_hex(p, 8, modify_ns) && *p == '\n' &&
                    change_ns < 1000000000 && modify_ns < 1000000000;
    log.size = size;
    // Seconds before 1970 were written as their 64-bit pattern: ffffffffffffffff comes back as -1.
    log.change_seconds = static_cast<int64_t>(change);
    log.change_nanoseconds = static_cast<int64_t>(change_ns);
    log.modify_seconds = static_cast<int64_t>(modify);
    log.modify_nanoseconds = static_cast<int64_t>(modify_ns);
    return ok;
}

}  // namespace


std::string index_text(const LogIndex& index) {
    const BlocksFile& b = index.blocks_file;
    char line[200];
    std::snprintf(line, sizeof line, "%s\ngeneration %016" PRIx64 "\nfile %" PRIu64 " %" PRIu64 "\n", index_magic,
                  index.generation, index.log.device, index.log.inode);
    std::string text = line;
    append_identity(text, "blocks", b.file);
    std::snprintf(line, sizeof line, " %016" PRIx64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", b.check, b.count, b.end,
                  b.table_bytes);
    text += line;
    append_tail_text(text, index.tail);
    // The check is taken before the log line is added, so rewriting that line in place leaves the
    // check valid.
    text += check_line(check_of(text.data(), text.size()));
    return text + log_line_text(index.log);
}

std::string log_line_text(const LogIdentity& log) {
    // The layout adds up to 73 bytes, and one more holds the NUL.
    char line[log_line_bytes + 1];
    // The casts to unsigned types keep the widths fixed: a negative 64-bit value prints as 16
    // digits, and a 32-bit one cannot exceed 8. A line of another length would break the in-place
    // rewrite and the reader, which finds it by counting back from the end.
    std::snprintf(line, sizeof line, "log %016" PRIx64 " %016" PRIx64 " %08" PRIx32 " %016" PRIx64 " %08" PRIx32 "\n",
                  log.size, static_cast<uint64_t>(log.change_seconds), static_cast<uint32_t>(log.change_nanoseconds),
                  static_cast<uint64_t>(log.modify_seconds), static_cast<uint32_t>(log.modify_nanoseconds));
    return std::string(line, log_line_bytes);
}

bool parse_index_text(const std::string& text, LogIndex& index, bool log_compressed) {
    // Starts from an empty index, so earlier contents are gone even on failure; the blocks stay
    // empty until parse_blocks_table fills them.
    index = LogIndex{};
    // The size is tested first, because a shorter text would put the pointer before its start.
    if (text.size() < log_line_bytes || !read_log_line(text.c_str() + text.size() - log_line_bytes, index.log))
        return false;
    const std::string body = text.substr(0, text.size() - log_line_bytes);
    size_t check_at = 0;
    if (!checked(body, check_at)) return false;
    LineReader in{body.c_str()};
    in.word(index_magic);
    in.end_line();
    in.word("generation");
    index.generation = hex_check(in);
    in.end_line();
    in.word("file");
    // Device and inode stand in the checked part and complete the identity whose size and times
    // came from the log line.
    index.log.device = in.number<uint64_t>();
    index.log.inode = in.number<uint64_t>();
    in.end_line();
    BlocksFile& b = index.blocks_file;
    read_identity(in, "blocks", b.file);
    b.check = hex_check(in);
    b.count = in.number<uint64_t>();
    b.end = in.number<uint64_t>();
    b.table_bytes = in.number<uint64_t>();
    in.end_line();
    if (!in.ok || !read_tail(in, index.tail)) return false;
    const IndexTail& t = index.tail;
    // A compressed log's offsets are those of its bytes decompressed, which its own size does not bound.
    const uint64_t bytes_most = log_compressed ? UINT64_MAX : index.log.size;
    // The fields must end exactly where the check line starts, so extra lines are refused. The
    // offsets must be in order: with a plain log of 5000 bytes and blocks ending at 4096, a
    // scanned_end of 4900 passes, while 4000 and 5100 fail.
    return in.p == body.c_str() + check_at && b.end <= bytes_most && t.scanned_end >= b.end && t.scanned_end <= bytes_most;
}

std::string with_check_line(const std::string& body) { return body + check_line(check_of(body.data(), body.size())); }

std::string blocks_text(const std::vector<IndexBlock>& blocks) {
    // Without blocks the result is still a valid table: the version line and its check line.
    std::string table = std::string(blocks_magic) + "\n", figures;
    append_blocks(table, figures, blocks);
    return table + check_line(check_of(table.data(), table.size())) + figures;
}

bool add_blocks(std::string& text, uint64_t table_check, const std::vector<IndexBlock>& blocks) {
    size_t check_at = 0, figures_at = 0;
    // Comparing with table_check as well refuses a table that is consistent in itself but is not
    // the one the caller knows.
    if (!table_of(text, check_at, figures_at) || check_of(text.data(), check_at) != table_check) return false;
    std::string table = text.substr(0, check_at), figures = text.substr(figures_at);
    // The old figures are passed in, so the new blocks' offsets continue after them and the old
    // lines stay as they are.
    append_blocks(table, figures, blocks);
    text = table + check_line(check_of(table.data(), table.size())) + figures;
    return true;
}

bool describe_blocks_text(const std::string& text, BlocksFile& file) {
    size_t check_at = 0, figures_at = 0;
    if (!table_of(text, check_at, figures_at)) return false;
    LineReader in{text.c_str()};
    in.word(blocks_magic);
    in.end_line();
    uint64_t end = 0, count = 0;
    for (IndexBlock b; in.ok && in.at("block ") && read_block_line(in, b); ++count) end = b.end;
    // The identity in file.file is not set here. The other fields are set even when the result is
    // false.
    file.check = check_of(text.data(), check_at);
    file.table_bytes = figures_at;
    file.count = count;
    file.end = end;
    return in.ok && in.p == text.c_str() + check_at;
}

bool parse_blocks_table(const std::string& table, LogIndex& index) {
    index.blocks.clear();
    const BlocksFile& file = index.blocks_file;
    size_t check_at = 0, figures_at = 0;
    // table must be the table alone: its check line has to end at the last byte, and its check has
    // to be the one the index recorded.
    if (table.size() != file.table_bytes || !table_of(table, check_at, figures_at) || figures_at != table.size() ||
        check_of(table.data(), check_at) != file.check)
        return false;
    const uint64_t figures_bytes = file.file.size - file.table_bytes;
    LineReader in{table.c_str()};
    in.word(blocks_magic);
    in.end_line();
    uint64_t expected_begin = 0;
    while (in.ok && in.at("block ")) {
        IndexBlock b;
        // Blocks must join without gap or overlap from byte 0: after a block 0 to 4096 the next
        // has to begin at 4096. The last end and the number of blocks are then compared with the
        // index.
        if (!read_block_line(in, b) || b.begin != expected_begin || b.figures_at + b.figures_bytes > figures_bytes)
            return false;
        expected_begin = b.end;
        index.blocks.push_back(std::move(b));
    }
    return in.ok && in.p == table.c_str() + check_at && index.blocks.size() == file.count && expected_begin == file.end;
}

bool parse_block_figures(const std::string& figures, IndexBlock& block) {
    // block must come from parse_blocks_table, which sets the size, check and interface count used
    // here. A mismatch at this point leaves state and sums untouched.
    if (figures.size() != block.figures_bytes || check_of(figures.data(), figures.size()) != block.figures_check)
        return false;
    block.state.resize(block.interfaces);
    block.sums.resize(block.interfaces);
    LineReader in{figures.c_str()};
    for (size_t k = 0; k < block.interfaces && in.ok; ++k) {
        IndexedInterface& it = block.state[k];
        it.name = in.name();
        it.stamp = in.number<long long>();
        it.rx = in.number<unsigned long long>();
        it.tx = in.number<unsigned long long>();
        block.sums[k] = read_sums(in);
        in.end_line();
    }
    if (in.ok && in.p == figures.c_str() + figures.size()) return true;
    // A failure after the resize empties both vectors, so no partly read figures remain.
    block.state.clear();
    block.sums.clear();
    return false;
}
