// Sets or unsets an environment variable for one test and puts the old value back afterwards.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(const char* variable, std::optional<std::string> value) : name(variable) {
        if (const char* current = std::getenv(variable)) old = current;
        if (value) setenv(variable, value->c_str(), 1);
        else unsetenv(variable);
    }
    ~ScopedEnv() {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};
