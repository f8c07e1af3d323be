// The traffic-log reader: arbitrary bytes as a log file, reported for a fixed "now" and compared line for
// line with a plain reference that follows the reading rules literally (fgets into 512 bytes, one sscanf
// per line, a 64-slot day table). The letters NOW in the input become the current timestamp, so the
// fuzzer reaches today's rows without guessing the clock. An odd first byte puts the input after a filler that
// ends just before the reader's first read ends (the second byte says how far before), so the input's lines
// straddle a read.
#include <ctime>
#include <string>

#include "core/log_reader.h"
#include "core/report.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/report_reference.h"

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
    FUZZ_CHECK(result.out_lines == reference::today_report_at(path, now).out_lines);
    return 0;
}
