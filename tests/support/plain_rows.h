// The plain reading of the traffic log that the reference reports share: fgets pieces of at most 511 bytes,
// the first line taken as the header, and each other line that fgets returns whole (it ends with its line
// end and began one; so a last line without a line end, the remains of an interrupted write, is left out)
// converted with sscanf. A counter with a sign or above 2^64 - 1 makes no row.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace plain_rows_detail {

// What strtoull says of the counter's text: digits after any blanks, no sign, no overflow.
inline bool plain_counter(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    if (*text == '+' || *text == '-') return false;
    errno = 0;
    std::strtoull(text, nullptr, 10);
    return errno != ERANGE;
}

}  // namespace plain_rows_detail

// Calls row(stamp, name, rx, tx) for every line that converts, in file order.
template <typename Row>
void for_each_plain_row(FILE* file, Row&& row) {
    char line[512];
    bool header = true;
    bool starts_line = true;
    long before = std::ftell(file);
    while (std::fgets(line, sizeof line, file)) {
        // The piece's length from the file position, so NUL bytes in it count.
        long after = std::ftell(file);
        bool ends_line = line[after - before - 1] == '\n';
        before = after;
        bool whole = starts_line && ends_line;
        starts_line = ends_line;
        if (header) {
            header = !ends_line;
            continue;
        }
        if (!whole) continue;
        long long stamp = 0;
        char name[32];
        unsigned long long rx = 0, tx = 0;
        int rx_at = 0, tx_at = 0;
        if (std::sscanf(line, "%lld,%31[^,],%n%llu,%n%llu", &stamp, name, &rx_at, &rx, &tx_at, &tx) != 4) continue;
        if (!plain_rows_detail::plain_counter(line + rx_at) || !plain_rows_detail::plain_counter(line + tx_at)) continue;
        row(stamp, name, rx, tx);
    }
}
