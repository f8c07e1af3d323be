// Readers of the kernel's per-interface byte counters.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* default_counters_path = "/proc/net/dev";
inline constexpr int max_interfaces = 64;      // slots of the daily report's table; a recording takes every one
inline constexpr int interface_name_max = 31;  // bytes of a stored interface name
inline constexpr int line_buffer_size = 512;   // bytes of one line read from a file, terminator included

struct InterfaceCounters {
    char name[interface_name_max + 1] = {};
    uint64_t rx_bytes = 0;
    uint64_t tx_bytes = 0;
};

// Every interface in file order; nullopt when the file cannot be opened.
std::optional<std::vector<InterfaceCounters>> read_interface_counters(
    const char* path = default_counters_path);

// The same reading in two steps, for a recorder that must know the file can be read before it touches the
// log, yet take the counters only under the log's lock: the kernel makes the text at the first read, so
// the counters are those of that moment. The second step closes the file.
FILE* open_interface_counters(const char* path);
std::vector<InterfaceCounters> read_open_interface_counters(FILE* file);

// Received and transmitted bytes summed over every interface, as decimal text; "0", "0" without the file.
std::vector<std::string> read_counter_totals(const char* path = default_counters_path);
