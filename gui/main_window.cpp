#include "gui/main_window.h"

#include <cstdio>

int run_gui() {
    std::fputs("wiretally: the GUI is not built yet; use --today, --once, --loop or --selftest\n", stderr);
    return 1;
}
