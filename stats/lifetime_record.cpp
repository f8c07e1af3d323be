/*
 * Keeps the lifetime sums of rotated segments as a small text record beside the log.
 * lifetime_record_text and parse_lifetime_record are a pair: what one writes, in that order, is
 * what the other accepts, so a format change must touch both. carried_forward turns the previous
 * record and the segments now present into the next record, moving into the carry what would
 * otherwise drop out of the counters.
 */
#include "stats/lifetime_record.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "core/hex_text.h"
#include "core/log_index_text.h"
#include "stats/beside_log.h"

namespace {

constexpr const char* record_magic = "wiretally-lifetime 1";
constexpr size_t record_bytes_most = size_t(16) << 20;  // far above any real record; more is none

// Names are written in hex because the parser splits on white space, which a raw name could
// contain. The longest line tail, three 20-digit numbers with their spaces, newline and
// terminator, takes 65 of the 96 bytes.
std::string sums_lines(const std::map<std::string, LifetimeSums>& sums) {
    std::string out;
    for (const auto& [name, s] : sums) {
        char line[96];
        std::snprintf(line, sizeof line, " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", s.rx, s.tx, s.resets);
        out += hex_text(name) + line;
    }
    return out;
}

// 62 digits are 31 bytes of name; a longer or empty one makes the whole record invalid.
bool name_of_hex(const std::string& hex, std::string& name) {
    return !hex.empty() && hex.size() <= 62 && bytes_of_hex(hex.data(), hex.size(), name);
}

// The count comes from the text, so nothing is reserved for it: a count that is too high fails
// when the input runs out. If a name is repeated, its last line wins.
bool read_sums(std::istringstream& in, size_t count, std::map<std::string, LifetimeSums>& sums) {
    for (size_t k = 0; k < count; ++k) {
        std::string hex, name;
        LifetimeSums s;
        if (!(in >> hex >> s.rx >> s.tx >> s.resets) || !name_of_hex(hex, name)) return false;
        sums[name] = s;
    }
    return true;
}

// The differences may wrap below zero, and unsigned arithmetic still gives the right sum: carry
// 100, before 10, now 25 leaves 85, and 85 + 25 is again 110.
void add_into(LifetimeSums& into, const LifetimeSums& plus, const LifetimeSums& minus) {
    into.rx += plus.rx - minus.rx;
    into.tx += plus.tx - minus.tx;
    into.resets += plus.resets - minus.resets;
}

}  // namespace

std::string lifetime_record_text(const LifetimeRecord& record) {
    std::string body = std::string(record_magic) + "\n";
    for (const SegmentLifetime& segment : record.segments) {
        body += "segment " + std::to_string(segment.first_stamp) + " " + std::to_string(segment.added.size()) + "\n" +
                sums_lines(segment.added);
        // An empty reach is left out, since the parser rejects a count of 0; the carry is written
        // even when empty, since the parser needs it to finish.
        if (!segment.reach.empty())
            body += "reach " + std::to_string(segment.reach.size()) + "\n" + sums_lines(segment.reach);
    }
    body += "carry " + std::to_string(record.carry.size()) + "\n" + sums_lines(record.carry);
    return with_check_line(body);
}

// On false the record may be partly filled, so the caller must discard it.
bool parse_lifetime_record(const std::string& text, LifetimeRecord& record) {
    record = LifetimeRecord{};
    const size_t check = text.rfind("check ");
    // The check line must begin a line and have something before it. Rebuilding it from the text
    // in front and comparing the whole also rejects anything added after it.
    if (check == std::string::npos || check == 0 || text[check - 1] != '\n' || with_check_line(text.substr(0, check)) != text)
        return false;
    std::istringstream in(text.substr(0, check));
    std::string line;
    if (!std::getline(in, line) || line != record_magic) return false;
    std::string word;
    while (in >> word) {
        size_t count = 0;
        if (word == "segment") {
            SegmentLifetime segment;
            if (!(in >> segment.first_stamp >> count) || !read_sums(in, count, segment.added)) return false;
            record.segments.push_back(std::move(segment));
        } else if (word == "reach") {
            // A reach belongs to the segment just read and may appear once for it.
            if (record.segments.empty() || !record.segments.back().reach.empty() || !(in >> count) || count == 0 ||
                !read_sums(in, count, record.segments.back().reach))
                return false;
        } else if (word == "carry") {
            if (!(in >> count) || !read_sums(in, count, record.carry)) return false;
            // The carry ends the record: a further word makes it invalid, as does running out of
            // input before a carry is seen.
            return !(in >> word);
        } else {
            return false;
        }
    }
    return false;
}

// A record that cannot be read and one that does not parse give the same result, an empty record,
// from which the carry starts again at nothing.
LifetimeRecord read_lifetime_record(const std::string& log_path) {
    LifetimeRecord record;
    std::string text;
    if (!read_beside_log(log_path, log_path + lifetime_record_suffix, record_bytes_most, text) ||
        !parse_lifetime_record(text, record))
        record = LifetimeRecord{};
    return record;
}

bool write_lifetime_record(const std::string& log_path, const LifetimeRecord& record) {
    return write_beside_log(log_path, log_path + lifetime_record_suffix, lifetime_record_text(record), Durability::flushed);
}

// Example: carry 1000, segments 1 and 2 added 300 and 50; now segment 1 is gone and 2 adds 40. The
// carry becomes 1000 + 300 + (50 - 40) = 1310, and with the 40 the sum is still 1350. Unchanged
// segments add zero, so repeating a run does not count twice.
LifetimeRecord carried_forward(const LifetimeRecord& before, const std::vector<SegmentLifetime>& now) {
    LifetimeRecord after;
    after.segments = now;
    after.carry = before.carry;
    std::map<long long, const SegmentLifetime*> present;
    // The pointers refer into now, which must stay unchanged while the map is in use.
    for (const SegmentLifetime& segment : now) present[segment.first_stamp] = &segment;
    const LifetimeSums none;
    for (const SegmentLifetime& was : before.segments) {
        auto found = present.find(was.first_stamp);
        if (found == present.end())
            for (const auto& [name, sums] : was.reach) add_into(after.carry[name], sums, none);
        for (const auto& [name, sums] : was.added) {
            // Zero sums stand in for a vanished segment or for an interface the segment no longer
            // adds to, so the full earlier amount goes to the carry.
            const LifetimeSums* still = &none;
            if (found != present.end()) {
                auto it = found->second->added.find(name);
                if (it != found->second->added.end()) still = &it->second;
            }
            add_into(after.carry[name], sums, *still);
        }
    }
    return after;
}
