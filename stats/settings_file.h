// wiretally-stats' settings files: lines `key = value`, `#` comments and blank lines, the keys being long
// options without their dashes (which ones a file may set is the option table's business). wiretally
// itself reads no settings file.
#pragma once
#include <string>
#include <vector>

inline constexpr const char* system_settings_path = "/etc/wiretally/stats.conf";

struct Setting {
    std::string key;    // "cap"
    std::string value;  // "500 GB": the rest of the line after '=', blanks around it left out
    std::string file;
    int line = 0;
};

// The files read when --config names none, in order (a key in a later one wins): the system's, then the
// user's, $XDG_CONFIG_HOME/wiretally/stats.conf or else ~/.config/wiretally/stats.conf.
std::vector<std::string> default_settings_paths();

// Adds the settings of the file at path to into. A file that is not there is no error unless must_exist
// (a file named with --config); false, with error naming the file (and the line, for one that is no
// setting), when it cannot be read or a line is neither a setting, a comment nor blank. read says whether
// it was there.
bool read_settings_file(const std::string& path, bool must_exist, std::vector<Setting>& into, bool& read,
                        std::string& error);
