// The traffic-log reader: arbitrary bytes as a log file, reported for a fixed "now" and compared line for
// line with a plain reference that follows the reading rules literally (fgets into 512 bytes, one sscanf
// per line, a 64-slot day table). The letters NOW in the input become the current timestamp, so the
// fuzzer reaches today's rows without guessing the clock. An odd first byte puts the input after a filler that
// ends just before the reader's first read ends (the second byte says how far before), so the input's lines
// straddle a read.
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/counters.h"
#include "core/line_pieces.h"
#include "core/report.h"
#include "fuzz/fuzz_support.h"

namespace {

struct RefSlot {
    std::string name;
    unsigned long long base_rx = 0, base_tx = 0, rx = 0, tx = 0;
    int samples = 0;
};

bool ref_date(time_t when, char (&text)[16]) {
    struct tm local {};
    if (!localtime_r(&when, &local)) return false;
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return true;
}

std::string ref_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string ref_line(const char* format, ...) {
    char buffer[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::vector<std::string> reference_report(const std::string& path, time_t now) {
    std::vector<std::string> out;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) std::abort();  // the harness just wrote it
    char today[16] = {};
    ref_date(now, today);
    std::vector<RefSlot> slots;
    char line[512];
    if (std::fgets(line, sizeof line, file)) {
        while (std::fgets(line, sizeof line, file)) {
            long long stamp;
            char name[32];
            unsigned long long rx, tx;
            if (std::sscanf(line, "%lld,%31[^,],%llu,%llu", &stamp, name, &rx, &tx) != 4) continue;
            char day[16];
            if (!ref_date(static_cast<time_t>(stamp), day) || std::strcmp(day, today) != 0) continue;
            RefSlot* slot = nullptr;
            for (RefSlot& s : slots)
                if (s.name == name) slot = &s;
            if (!slot) {
                if (slots.size() == 64) continue;
                slots.push_back(RefSlot{name, rx, tx, 0, 0, 0});
                slot = &slots.back();
            }
            slot->rx = rx >= slot->base_rx ? rx - slot->base_rx : 0;
            slot->tx = tx >= slot->base_tx ? tx - slot->base_tx : 0;
            ++slot->samples;
        }
    }
    std::fclose(file);
    out.push_back(ref_line("wiretally: usage today (%s), from %s", today, path.c_str()));
    out.push_back(ref_line("%-16s %12s %12s %8s", "INTERFACE", "RX TODAY", "TX TODAY", "SAMPLES"));
    if (slots.empty()) out.push_back("  (no samples today yet)");
    for (const RefSlot& s : slots)
        out.push_back(ref_line("%-16s %12s %12s %8d", s.name.c_str(), human_bytes(s.rx).c_str(),
                               human_bytes(s.tx).c_str(), s.samples));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    time_t now = std::time(nullptr);
    std::string stamp = std::to_string(static_cast<long long>(now));
    std::string text;
    if (size >= 2 && (data[0] & 1)) {
        size_t filler = read_chunk_size + line_buffer_size - 2 * static_cast<size_t>(data[1]);
        text = "timestamp,interface,rx_bytes,tx_bytes\n";
        const std::string line = std::string(499, 'f') + "\n";  // long lines that never convert, read quickly
        while (text.size() + line.size() <= filler) text += line;
        text += std::string(filler - text.size(), 'f');
        data += 2;
        size -= 2;
    }
    text.append(reinterpret_cast<const char*>(data), size);
    for (size_t at = text.find("NOW"); at != std::string::npos; at = text.find("NOW", at + stamp.size()))
        text.replace(at, 3, stamp);
    std::string path =
        write_scratch_file("traffic.csv", reinterpret_cast<const uint8_t*>(text.data()), text.size());

    RunResult result = today_report_at(path, now);
    FUZZ_CHECK(result.rc == 0);
    FUZZ_CHECK(result.err_lines.empty());
    FUZZ_CHECK(result.out_lines == reference_report(path, now));
    return 0;
}
