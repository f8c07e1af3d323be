// The plain reading of the traffic log that the reference reports share: fgets pieces of at most 511 bytes,
// the first piece taken as the header, a last piece without a line end left out (the remains of an
// interrupted write), and each other piece converted with sscanf.
#pragma once
#include <cstdio>

// Calls row(stamp, name, rx, tx) for every piece that converts, in file order.
template <typename Row>
void for_each_plain_row(FILE* file, Row&& row) {
    char line[512];
    if (!std::fgets(line, sizeof line, file)) return;
    long before = std::ftell(file);
    while (std::fgets(line, sizeof line, file)) {
        // The piece's length from the file position, so NUL bytes in it count.
        long after = std::ftell(file);
        bool ends_line = line[after - before - 1] == '\n';
        before = after;
        if (!ends_line) {
            int next = std::getc(file);
            if (next == EOF) return;
            std::ungetc(next, file);
        }
        long long stamp = 0;
        char name[32];
        unsigned long long rx = 0, tx = 0;
        if (std::sscanf(line, "%lld,%31[^,],%llu,%llu", &stamp, name, &rx, &tx) != 4) continue;
        row(stamp, name, rx, tx);
    }
}
