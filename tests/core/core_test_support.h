// Small helpers shared by the core's tests: fixture paths, a pinned time zone, a working directory.
#pragma once
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

inline std::string fixture(const std::string& name) { return std::string(WIRETALLY_FIXTURES) + "/" + name; }

// Sets TZ for the scope of one test and restores what was there.
struct ScopedTimeZone {
    std::string saved;
    bool had = false;
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            saved = old;
            had = true;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (had) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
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

// Sets or unsets one environment variable for a scope and restores what was there.
struct ScopedEnvironment {
    std::string name;
    std::string saved;
    bool had = false;
    ScopedEnvironment(const char* variable, const char* value) : name(variable) {
        if (const char* old = std::getenv(variable)) {
            saved = old;
            had = true;
        }
        if (value) setenv(variable, value, 1);
        else unsetenv(variable);
    }
    ~ScopedEnvironment() {
        if (had) setenv(name.c_str(), saved.c_str(), 1);
        else unsetenv(name.c_str());
    }
};
