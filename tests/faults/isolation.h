// Fault scenes that need root: a child in a private mount namespace, where a tiny tmpfs can fill up or a
// tmpfs over /proc can hold a chosen (or no) interface file, without touching the machine's own mounts.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

struct IsolatedResult {
    bool possible = false;  // false: the namespace or a mount could not be had; see problem
    std::string problem;
    int status = -1;        // exit status of the body or of the program it ran
    std::string out, err;   // what the program printed (exec bodies only)
};

// Runs body in a forked child inside a new private mount namespace; its return value is the exit status.
// A body returns setup_failed (with errno set) when a mount it needs is refused.
inline constexpr int setup_failed = 125;
IsolatedResult run_isolated(const std::function<int()>& body, double timeout_seconds = 60);

// Inside the child: a tmpfs of the given size at dir.
bool mount_tmpfs(const std::string& dir, const std::string& size);
// Inside the child: fills the file system that holds path to the last byte with a file at path; false
// when it never filled.
bool fill_disk(const std::string& path);
// Inside the child: a tmpfs over /proc that holds net/dev with the given content (no file when nullopt),
// with self and the child's own pid pointing into the real proc (bound at scratch_dir), so that sanitizer
// runtimes still find their maps and threads.
bool mount_fake_proc(const std::string& scratch_dir, const std::optional<std::string>& net_dev);

// Runs the built program with args in an isolated child after setup; its output is captured. The extra
// variables are set over the base environment.
IsolatedResult run_wiretally_isolated(const std::function<bool()>& setup, const std::vector<std::string>& args,
                                      const std::string& home, const std::string& capture_dir,
                                      const std::map<std::string, std::string>& extra_env = {});

// Skips the test with the reason when the scene cannot be set up; under CI=true that is a failure.
#define REQUIRE_ISOLATION(result)                                                                 \
    do {                                                                                          \
        if (!(result).possible) {                                                                 \
            if (running_in_ci()) FAIL() << "fault scene impossible under CI: " << (result).problem; \
            GTEST_SKIP() << "fault scene impossible here: " << (result).problem;                \
        }                                                                                         \
    } while (0)
