// One real X server per test program: Xvfb on a free display found with -displayfd, started on first use
// and stopped when the program exits. Tests that need it call REQUIRE_X_SERVER() first.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "xvfb_process.h"

// The display name (":N") of the running Xvfb, or empty when none could be started.
const std::string& test_display();
// Why the server is missing (for the skip message).
const std::string& test_display_problem();
// True when CI=true: a missing X server is then a failure, never a skip.
bool running_in_ci();

#define REQUIRE_X_SERVER()                                                                   \
    do {                                                                                     \
        if (test_display().empty()) {                                                        \
            if (running_in_ci()) FAIL() << "no X server under CI: " << test_display_problem(); \
            GTEST_SKIP() << "no X server: " << test_display_problem();                     \
        }                                                                                    \
    } while (0)
