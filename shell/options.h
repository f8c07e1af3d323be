// The common options of every kit application, parsed before the application sees its arguments.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "theme/theme.h"

// The kit's settings from the environment, read once, by the parser, and passed down with the options:
// nothing else reads TARNKIT_*.
struct KitEnvironment {
    std::string theme;          // TARNKIT_THEME; empty when unset
    std::string render_mode;    // TARNKIT_RENDER_MODE as given; only "immediate" and "dirty" pick a mode
    bool rounded_off = false;   // TARNKIT_ROUNDED is exactly "0" or "off"
    bool no_cache = false;      // TARNKIT_NO_CACHE is exactly "1" or "on"
};

KitEnvironment read_kit_environment();

struct CommonOptions {
    const Theme* theme = nullptr;
    int width = 0;   // 0: not given
    int height = 0;
    bool fullscreen = false;
    std::string screenshot_path;
    int verbosity = 0;  // 1 verbose, 0 normal, -1 quiet
    std::string logging_path;
    double interval_seconds = 5.0;
    std::string render_mode_text;
    bool prerender = false;
    std::vector<std::string> rest;
    KitEnvironment environment;
};

extern CommonOptions options;

// 0: run the application; 1: help, version or theme list printed; 2: an error was reported.
int parse_common_options(int argc, char** argv, const char* app_id, const char* version,
                         const char* help_line, const std::vector<std::string>& app_options,
                         const std::vector<std::string>& log_columns, CommonOptions& into);

std::string build_usage(const char* app_id, const char* help_line, const std::vector<std::string>& log_columns);

void print_theme_list(FILE* stream);
