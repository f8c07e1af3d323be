// Writes wiretally-stats' bash completion: completion_main TEMPLATE OUTPUT (run by the build).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/atomic_file.h"
#include "stats/completion_script.h"

int main(int argc, char** argv) {
    // Wrong usage ends with status 2, a template that cannot be opened or an output that cannot be
    // written with 1, so a build that checks the status stops in each case.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::string error;
    if (!write_file_atomically(argv[2], completion_script(text.str()), error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
