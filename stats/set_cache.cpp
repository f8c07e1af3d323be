/*
 * Keeps what is known of a log's rotated segments as lines of text beside the log, and reads them
 * back. Writing goes from cached_segment, which lays out one segment's lines, through
 * set_cache_text, which joins them between the magic and a check line, to write_set_cache. Reading
 * goes the other way through read_set_cache and parse_set_cache, which decode the segment lines
 * but leave interface lines as text until cached_interfaces is called. The writing and parsing
 * halves share one word order, so a field added to one must be added to the other. A text that
 * breaks a rule anywhere is refused whole and gives an empty cache.
 */
#include "stats/set_cache.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/hex_text.h"
#include "core/log_index_text.h"
#include "stats/beside_log.h"

namespace {

// Must change whenever the layout of the lines does: parse_set_cache tells layouts apart by
// nothing else.
constexpr const char* cache_magic = "wiretally-segments 2\n";
constexpr size_t cache_bytes_most = size_t(64) << 20;  // far above any real set; more is none

// The line starting at text[at], without its end; at moves past it. False when no line end follows.
bool next_line(const std::string& text, size_t& at, const char*& line, size_t& length) {
    const char* end = static_cast<const char*>(std::memchr(text.data() + at, '\n', text.size() - at));
    if (!end) return false;
    line = text.data() + at;
    length = static_cast<size_t>(end - line);
    at += length + 1;
    return true;
}

// The next space-separated word of [at, end) as a number; at moves past it.
template <typename Number>
bool number_word(const char*& at, const char* end, Number& value) {
    // strtoll and strtoull skip leading spaces, so an empty word would otherwise take the number
    // after it.
    if (at >= end || *at == ' ') return false;
    char* stop = nullptr;
    errno = 0;
    if constexpr (std::is_signed_v<Number>) {
        value = static_cast<Number>(std::strtoll(at, &stop, 10));
    } else {
        // strtoull accepts a minus sign and wraps the value: "-1" would read as the largest
        // number.
        if (*at == '-') return false;
        value = static_cast<Number>(std::strtoull(at, &stop, 10));
    }
    if (errno != 0 || stop == at || stop > end || (stop < end && *stop != ' ')) return false;
    // In "12 7" the first call leaves at on the 7 and the second leaves it at end, which is how
    // callers see that no words remain.
    at = stop < end ? stop + 1 : end;
    return true;
}

bool hex_word(const char*& at, const char* end, std::string& bytes) {
    const char* space = static_cast<const char*>(std::memchr(at, ' ', static_cast<size_t>(end - at)));
    const char* stop = space ? space : end;
    if (stop == at || !bytes_of_hex(at, static_cast<size_t>(stop - at), bytes)) return false;
    at = space ? space + 1 : end;
    return true;
}

bool parse_segment_line(const char* at, const char* end, CachedSegment& segment) {
    constexpr const char* word = "segment ";
    // The length is compared first so that memcmp stays within the line.
    if (static_cast<size_t>(end - at) < std::strlen(word) || std::memcmp(at, word, std::strlen(word)) != 0) return false;
    at += std::strlen(word);
    LogIdentity& id = segment.identity;
    int has_rows = 0, settled = 0, lifetime = 0;
    if (!(hex_word(at, end, segment.name) && number_word(at, end, id.device) && number_word(at, end, id.inode) &&
          number_word(at, end, id.size) && number_word(at, end, id.change_seconds) &&
          number_word(at, end, id.change_nanoseconds) && number_word(at, end, id.modify_seconds) &&
          number_word(at, end, id.modify_nanoseconds) && number_word(at, end, has_rows) &&
          number_word(at, end, segment.first_stamp) && number_word(at, end, segment.lowest) &&
          number_word(at, end, segment.highest) && number_word(at, end, settled) && number_word(at, end, lifetime) &&
          number_word(at, end, segment.interface_count) && at == end))
        return false;
    // The flags are held to 0 or 1, and a segment neither settled nor with lifetime sums may list
    // no interfaces, as cached_segment writes it.
    auto flag = [](int value) { return value == 0 || value == 1; };
    if (!flag(has_rows) || !flag(settled) || !flag(lifetime) || (settled == 0 && lifetime == 0 && segment.interface_count != 0))
        return false;
    segment.has_rows = has_rows == 1;
    segment.settled = settled == 1;
    segment.lifetime = lifetime == 1;
    return true;
}

}  // namespace

CachedSegment cached_segment(const std::string& name, const LogIdentity& identity, bool has_rows, long long first_stamp,
                             long long lowest, long long highest, bool settled, bool lifetime,
                             const std::vector<CachedInterface>& interfaces) {
    CachedSegment segment{name, identity, has_rows, first_stamp, lowest, highest, settled, lifetime, "", 0, 0};
    // Without either flag a reader could use nothing from the interfaces, so none are written.
    segment.interface_count = settled || lifetime ? interfaces.size() : 0;
    char line[256];
    // The longest line is 238 characters: eleven numbers of up to 20, three flags of 1, 14 spaces
    // and the line end. A new field must still fit.
    std::snprintf(line, sizeof line,
                  " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %d %lld %lld %lld %d %d %zu\n",
                  identity.device, identity.inode, identity.size, identity.change_seconds, identity.change_nanoseconds,
                  identity.modify_seconds, identity.modify_nanoseconds, has_rows ? 1 : 0, first_stamp, lowest, highest,
                  settled ? 1 : 0, lifetime ? 1 : 0, segment.interface_count);
    // In hex a name can't split a line or a word: "a b" becomes 612062.
    segment.text = "segment " + hex_text(name) + line;
    segment.interfaces_at = segment.text.size();
    for (size_t k = 0; k < segment.interface_count; ++k) {
        const CachedInterface& i = interfaces[k];
        std::snprintf(line, sizeof line, " %lld %llu %llu %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", i.last.stamp, i.last.rx,
                      i.last.tx, i.lifetime.rx, i.lifetime.tx, i.lifetime.resets);
        segment.text += hex_text(i.last.name) + line;
    }
    return segment;
}

// On false, interfaces may hold those read before the bad line, so the caller must drop them.
bool cached_interfaces(const CachedSegment& segment, std::vector<CachedInterface>& interfaces) {
    interfaces.clear();
    size_t at = segment.interfaces_at;
    for (size_t k = 0; k < segment.interface_count; ++k) {
        const char* line = nullptr;
        size_t length = 0;
        if (!next_line(segment.text, at, line, length)) return false;
        const char* end = line + length;
        CachedInterface i;
        if (!hex_word(line, end, i.last.name) || !number_word(line, end, i.last.stamp) || !number_word(line, end, i.last.rx) ||
            !number_word(line, end, i.last.tx) || !number_word(line, end, i.lifetime.rx) ||
            !number_word(line, end, i.lifetime.tx) || !number_word(line, end, i.lifetime.resets) || line != end)
            return false;
        interfaces.push_back(std::move(i));
    }
    return true;
}

std::string set_cache_text(const SetCache& cache) {
    std::string body = cache_magic;
    // Entries go in exactly as built or parsed, so read_history can compare two caches by their
    // texts.
    for (const CachedSegment& segment : cache.segments) body += segment.text;
    return with_check_line(body);
}

bool parse_set_cache(const std::string& text, SetCache& cache) {
    cache = SetCache{};
    const size_t check = text.rfind("check ");
    // The check line is made again from what precedes it and the whole text compared, so a changed
    // byte or anything after it fails. Testing for 0 first keeps text[check - 1] in range.
    if (check == std::string::npos || check == 0 || text[check - 1] != '\n' || with_check_line(text.substr(0, check)) != text ||
        text.compare(0, std::strlen(cache_magic), cache_magic) != 0)
        return false;
    const std::string body = text.substr(0, check);
    size_t at = std::strlen(cache_magic);
    while (at < body.size()) {
        const size_t start = at;
        const char* line = nullptr;
        size_t length = 0;
        CachedSegment segment;
        if (!next_line(body, at, line, length) || !parse_segment_line(line, line + length, segment)) return false;
        // Counted from the segment's own first byte, as cached_segment does, since text is cut out
        // of body below.
        segment.interfaces_at = at - start;
        // The interfaces' lines are only counted here: a reader reads those of the segments it skips.
        for (size_t k = 0; k < segment.interface_count; ++k)
            if (!next_line(body, at, line, length)) return false;
        segment.text = body.substr(start, at - start);
        cache.segments.push_back(std::move(segment));
    }
    return true;
}

SetCache read_set_cache(const std::string& log_path) {
    SetCache cache;
    std::string text;
    // A failed parse can leave the entries before the bad line in cache, hence the fresh one.
    if (!read_beside_log(log_path, log_path + set_cache_suffix, cache_bytes_most, text) || !parse_set_cache(text, cache))
        cache = SetCache{};
    return cache;
}

bool write_set_cache(const std::string& log_path, const SetCache& cache) {
    return write_beside_log(log_path, log_path + set_cache_suffix, set_cache_text(cache), Durability::cache);
}
