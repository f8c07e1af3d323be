// The set's cache from arbitrary bytes after its first line, with a check line that holds so the parser
// behind it runs: never a crash or an overread, and what is taken is what writing it again gives back.
#include <cstdint>
#include <string>
#include <vector>

#include "core/log_index_text.h"
#include "fuzz/fuzz_support.h"
#include "stats/set_cache.h"

namespace {

// The cache as a writer would make it of what was read; false when a segment's interfaces do not read.
bool written_again(const SetCache& cache, SetCache& again) {
    again = SetCache{};
    for (const CachedSegment& s : cache.segments) {
        std::vector<CachedInterface> interfaces;
        if (!cached_interfaces(s, interfaces)) return false;
        FUZZ_CHECK(interfaces.size() == s.interface_count);
        again.segments.push_back(cached_segment(s.name, s.identity, s.has_rows, s.first_stamp, s.lowest, s.highest,
                                                s.settled, s.lifetime, interfaces));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    SetCache cache;
    if (!parse_set_cache(with_check_line("wiretally-segments 2\n" + body), cache)) return 0;
    SetCache again;
    if (!written_again(cache, again)) return 0;
    const std::string text = set_cache_text(again);
    SetCache back;
    FUZZ_CHECK(parse_set_cache(text, back));
    FUZZ_CHECK(back.segments.size() == cache.segments.size());
    SetCache twice;
    FUZZ_CHECK(written_again(back, twice));
    FUZZ_CHECK(set_cache_text(twice) == text);
    return 0;
}
