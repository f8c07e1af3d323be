// The two readers of the kernel's interface file, fed arbitrary bytes as that file and compared with plain
// references that follow the reading rules literally: two discarded header lines, 512-byte line reads, the
// per-interface reader's list of every interface and the unbounded wrapping sums of the totals.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/counters.h"
#include "fuzz/fuzz_support.h"

namespace {

// Goes by fgets pieces, not real lines: a line over 511 bytes comes back in parts, and each part
// is judged on its own. With fewer than two header reads the list stays empty.
std::vector<InterfaceCounters> reference_entries(FILE* file) {
    std::vector<InterfaceCounters> entries;
    char line[512];
    for (int i = 0; i < 2; ++i)
        if (!std::fgets(line, sizeof line, file)) return entries;
    while (std::fgets(line, sizeof line, file)) {
        char* colon = std::strchr(line, ':');
        if (!colon) continue;
        char* start = line;
        while (start < colon && std::isspace(static_cast<unsigned char>(*start))) ++start;
        InterfaceCounters entry;
        // Longer names are cut, so a 40-byte name keeps its first 31. A colon right at the start
        // gives an empty name, and the row still counts here.
        std::memcpy(entry.name, start, std::min<size_t>(static_cast<size_t>(colon - start), 31));
        unsigned long long n[9];
        // For "eth0: 10 1 0 0 0 0 0 0 20" this takes 10 as received and 20 as sent; a row with
        // eight figures is dropped.
        if (std::sscanf(colon + 1, "%llu %llu %llu %llu %llu %llu %llu %llu %llu", &n[0], &n[1], &n[2], &n[3],
                        &n[4], &n[5], &n[6], &n[7], &n[8]) != 9)
            continue;
        entry.rx_bytes = n[0];
        entry.tx_bytes = n[8];
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::string> reference_totals(FILE* file) {
    char line[512];
    unsigned long long rx = 0, tx = 0;
    int skipped = 0;
    while (skipped < 2 && std::fgets(line, sizeof line, file)) ++skipped;
    if (skipped == 2) {
        while (std::fgets(line, sizeof line, file)) {
            char name[64];
            unsigned long long n[9];
            // Ten conversions are the name and nine figures. Unlike the list above, a row with an
            // empty name, or one over 63 bytes, fails here and adds nothing.
            if (std::sscanf(line, " %63[^:]: %llu %llu %llu %llu %llu %llu %llu %llu %llu", name, &n[0], &n[1],
                            &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8]) == 10) {
                rx += n[0];
                tx += n[8];
            }
        }
    }
    return {std::to_string(rx), std::to_string(tx)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = write_scratch_file("dev", data, size);

    auto entries = read_interface_counters(path.c_str());
    FUZZ_CHECK(entries.has_value());
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) std::abort();
    std::vector<InterfaceCounters> expected = reference_entries(file);
    FUZZ_CHECK(entries->size() == expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const InterfaceCounters& got = (*entries)[i];
        // The terminator is looked for first, since strcmp would otherwise run past the array.
        FUZZ_CHECK(std::memchr(got.name, '\0', sizeof got.name) != nullptr);
        FUZZ_CHECK(std::strcmp(got.name, expected[i].name) == 0);
        FUZZ_CHECK(got.rx_bytes == expected[i].rx_bytes);
        FUZZ_CHECK(got.tx_bytes == expected[i].tx_bytes);
    }

    // The first reference has consumed the file; rewinding lets the second one start at the header
    // lines again.
    std::rewind(file);
    FUZZ_CHECK(read_counter_totals(path.c_str()) == reference_totals(file));
    std::fclose(file);
    return 0;
}
