// Small helpers shared by the core's tests: fixture paths, a pinned time zone, a working directory.
#pragma once
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "support/scoped_env.h"

inline std::string fixture(const std::string& name) { return std::string(WIRETALLY_FIXTURES) + "/" + name; }

// Sets TZ for the scope of one test and restores what was there, telling the C library each time.
struct ScopedTimeZone {
    struct Reload {
        ~Reload() { tzset(); }
    } reload;  // declared first, so it runs after env has put the old value back
    ScopedEnv env;
    explicit ScopedTimeZone(const char* zone) : env("TZ", std::string(zone)) { tzset(); }
};

// Runs the scope inside another working directory, for the relative paths the recorder accepts.
struct ScopedWorkingDirectory {
    std::string saved;
    explicit ScopedWorkingDirectory(const std::string& dir) {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) saved = buf;
        if (chdir(dir.c_str()) != 0) std::abort();
    }
    ~ScopedWorkingDirectory() {
        if (!saved.empty() && chdir(saved.c_str()) != 0) std::abort();
    }
};

// Local midday of the given calendar date in the current zone.
inline time_t local_noon(int year, int month, int day) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
}

