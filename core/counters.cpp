/*
 * Reads the kernel's interface table in two ways: as one entry per interface, and as two sums in
 * decimal text. Both skip the header lines, then take the first number after the colon as received
 * bytes and the ninth as transmitted bytes. Lines that do not fit this form are passed over
 * without an error.
 */
#include "core/counters.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// The kernel writes two header lines before the first interface.
constexpr int header_lines = 2;

void skip_header(FILE* file) {
    char line[line_buffer_size];
    for (int i = 0; i < header_lines; ++i) {
        // A file shorter than its header is no error: the readers then find no lines and give an
        // empty list or zero sums.
        if (!std::fgets(line, sizeof line, file)) return;
    }
}

}  // namespace

std::optional<std::vector<InterfaceCounters>> read_interface_counters(const char* path) {
    FILE* file = open_interface_counters(path);
    if (!file) return std::nullopt;
    return read_open_interface_counters(file);
}

// The "e" asks for close-on-exec, so that a program started meanwhile does not inherit the file.
FILE* open_interface_counters(const char* path) { return std::fopen(path, "re"); }

std::vector<InterfaceCounters> read_open_interface_counters(FILE* file) {
    skip_header(file);

    std::vector<InterfaceCounters> entries;
    char line[line_buffer_size];
    InterfaceCounters slot;
    while (std::fgets(line, sizeof line, file)) {
        char* colon = std::strchr(line, ':');
        if (!colon) continue;
        const char* start = line;
        while (start < colon && std::isspace(static_cast<unsigned char>(*start))) ++start;
        size_t length = static_cast<size_t>(colon - start);
        if (length > static_cast<size_t>(interface_name_max)) length = interface_name_max;
        // Clearing the slot also supplies the terminator, as at most 31 of the 32 name bytes are
        // copied.
        slot = InterfaceCounters{};
        std::memcpy(slot.name, start, length);
        unsigned long long n[9];
        // Scanning starts right after the colon, so "eth0:123" reads as well as "eth0: 123".
        if (std::sscanf(colon + 1, "%llu %llu %llu %llu %llu %llu %llu %llu %llu", &n[0], &n[1], &n[2], &n[3],
                        &n[4], &n[5], &n[6], &n[7], &n[8]) != 9) {
            continue;
        }
        slot.rx_bytes = n[0];
        slot.tx_bytes = n[8];
        entries.push_back(slot);
    }
    std::fclose(file);
    return entries;
}

std::vector<std::string> read_counter_totals(const char* path) {
    FILE* file = std::fopen(path, "r");
    if (!file) return {"0", "0"};
    skip_header(file);

    uint64_t rx_total = 0;
    uint64_t tx_total = 0;
    char line[line_buffer_size];
    while (std::fgets(line, sizeof line, file)) {
        char name[64];
        unsigned long long n[9];
        // The name counts as a conversion, hence 10; its width of 63 leaves room for the
        // terminator.
        if (std::sscanf(line, " %63[^:]: %llu %llu %llu %llu %llu %llu %llu %llu %llu", name, &n[0], &n[1],
                        &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8]) != 10) {
            continue;
        }
        rx_total += n[0];
        tx_total += n[8];
    }
    std::fclose(file);
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu64, rx_total);
    std::string rx = text;
    std::snprintf(text, sizeof text, "%" PRIu64, tx_total);
    return {rx, text};
}
