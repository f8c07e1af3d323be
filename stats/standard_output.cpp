/*
 * Writes and flushes in one call, so an error that buffering would delay reaches the caller as
 * false.
 */
#include "stats/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool write_out(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "wiretally-stats: standard output: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}
