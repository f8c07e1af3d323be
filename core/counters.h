// Readers of the kernel's per-interface byte counters.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* default_counters_path = "/proc/net/dev";
inline constexpr int max_interfaces = 64;      // slots of the per-interface reading and of the day table
inline constexpr int interface_name_max = 31;  // bytes of a stored interface name
inline constexpr int line_buffer_size = 512;   // bytes of one line read from a file, terminator included

struct InterfaceCounters {
    char name[interface_name_max + 1] = {};
    uint64_t rx_bytes = 0;
    uint64_t tx_bytes = 0;
};

// Up to max_interfaces entries in file order; nullopt when the file cannot be opened.
std::optional<std::vector<InterfaceCounters>> read_interface_counters(
    const char* path = default_counters_path);

// Received and transmitted bytes summed over every interface, as decimal text; "0", "0" without the file.
std::vector<std::string> read_counter_totals(const char* path = default_counters_path);
