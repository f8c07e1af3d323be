// wiretally-stats' one pass: arbitrary bytes as a log, summed by the engine and by the plain line-by-line
// reference of the tests, which must agree on every figure. The first bytes choose the request and the
// zone; the letters NOW in the log become the current timestamp so rows land in the periods shown.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tests/stats/stats_compare.h"

namespace {

const char* const fuzz_zones[] = {"UTC", "Europe/Berlin", "Pacific/Apia", "Asia/Kathmandu", "XXX3YYY,J60/0,J60/0:30"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in{data, size};
    static int zone_set = -1;
    int zone = in.range(0, 4);
    if (zone != zone_set) {
        setenv("TZ", fuzz_zones[zone], 1);
        tzset();
        zone_set = zone;
    }
    StatsRequest request;
    switch (in.range(0, 2)) {
        case 0:
            request.kind = PeriodKind::days;
            request.count = in.range(1, 40);
            break;
        case 1:
            request.kind = PeriodKind::months;
            request.count = in.range(1, 3);
            break;
        default: request.kind = PeriodKind::range; break;
    }
    request.month_start = in.range(1, 28);
    if (in.range(0, 7) == 0) request.interfaces = {"eth0", "lo"};

    long long now = static_cast<long long>(std::time(nullptr)) - in.range(0, 255) * 3600;
    long long today = 0;
    local_day(now, today);
    request.from_day = today - in.range(0, 60);
    request.to_day = request.from_day + in.range(0, 60);

    // The newer choices come from the size too, so the seeds' bytes keep their meaning.
    if (size % 3 == 0) request.month_start += 3;  // up to 31: months without that day
    if (size % 11 == 0) {
        request.kind = PeriodKind::hours;
        request.count = static_cast<int>(1 + size % 30);
    } else if (size % 13 == 0) {
        request.kind = PeriodKind::years;
        request.count = 2;
    }
    if (request.kind != PeriodKind::months && request.kind != PeriodKind::hours && size % 4 == 1) request.top = 3;
    request.lifetime_sums = size % 2 == 0;
    request.cap_bytes = size % 5 == 0 ? 0 : size * 7919;
    request.cap_counts = static_cast<CapCounts>(size % 3);
    if (size % 17 == 0) request.excluded = {"e*"};

    std::string stamp = std::to_string(now);
    std::string text(reinterpret_cast<const char*>(data + in.at), size - in.at);
    for (size_t at = text.find("NOW"); at != std::string::npos; at = text.find("NOW", at + stamp.size()))
        text.replace(at, 3, stamp);
    request.log_path = write_scratch_file("traffic.csv", reinterpret_cast<const uint8_t*>(text.data()), text.size());

    std::string difference = reference::engine_difference(request, now);
    if (!difference.empty()) std::fprintf(stderr, "%s\n", difference.c_str());
    FUZZ_CHECK(difference.empty());
    return 0;
}
