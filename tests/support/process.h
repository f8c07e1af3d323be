// Runs the built program (or any command) as a child process with a controlled environment and captures
// what it prints, so end-to-end tests can check standard output, standard error and the exit status.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1;       // exit status, or -1 when it died by a signal
    int signal = 0;        // the signal that ended it, or 0
    bool timed_out = false;
    double waited_seconds = 0;  // from the start of the wait to the exit (or the kill), for failure messages
};

struct ProcessSpec {
    std::vector<std::string> argv;                          // argv[0] is the program path
    std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt) over a minimal base
    bool inherit_env = false;                               // start from this process's environment instead
    std::string cwd;                                        // empty: stay where we are
    std::string input;                                      // written to standard input, then closed
    double timeout_seconds = 60;
    int parent_death_signal = 0;                            // sent to the child should the test die first
};

// The base environment of a child: PATH, HOME and TZ fixed, no DISPLAY, nothing else.
std::map<std::string, std::optional<std::string>> base_env(const std::string& home);

ProcessResult run_process(const ProcessSpec& spec);

// A child that keeps running while the test talks to it (the GUI): started, signalled, awaited.
struct RunningProcess {
    int pid = -1;
    int out_fd = -1;
    int err_fd = -1;
    std::string out;
    std::string err;
};
RunningProcess start_process(const ProcessSpec& spec);
// Collects output until the child exits or the timeout passes (then it is killed); fills the result.
ProcessResult wait_process(RunningProcess& p, double timeout_seconds);
// Reads what the child printed so far without waiting.
void poll_output(RunningProcess& p);

// Convenience: the built wiretally with the given arguments and environment.
ProcessResult run_wiretally(const std::vector<std::string>& args,
                            const std::map<std::string, std::optional<std::string>>& env,
                            const std::string& cwd = "");

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
// The names in a directory, without "." and "..".
std::set<std::string> directory_entries(const std::string& dir);
std::vector<std::string> split_lines(const std::string& text);
