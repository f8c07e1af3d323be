// One row of the traffic log as the report reads it: "%lld,%31[^,],%llu,%llu" with scanf's semantics.
#pragma once
#include <cstddef>

#include "core/counters.h"

struct TrafficRow {
    long long stamp = 0;
    char name[interface_name_max + 1] = {};
    size_t name_length = 0;
    unsigned long long rx = 0;
    unsigned long long tx = 0;
};

// The timestamp of the common row shape (plain digits that cannot overflow, then a comma); on success
// *rest points just past the comma. False means "ask parse_row_general".
bool parse_stamp_fast(const char* piece, const char* end, long long& stamp, const char*& rest);

// Name and counters of the common shape after the timestamp's comma. False means "ask parse_row_general".
bool parse_rest_fast(const char* rest, const char* end, TrafficRow& row);

// sscanf itself on a terminated copy of the piece: the exact answer for any bytes. True when all four convert.
bool parse_row_general(const char* piece, size_t length, TrafficRow& row);
