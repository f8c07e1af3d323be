#include "core/console.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "core/event_log.h"
#include "core/log_path.h"
#include "core/report.h"
#include "core/selftest.h"
#include "core/traffic_log.h"

namespace {

constexpr unsigned loop_period_seconds = 60;
// The loop leaves each "recorded" line in the standard-output buffer, unflushed, as it always has: a reader
// of a pipe gets them in blocks, a terminal line by line.
constexpr bool loop_flushes_output = false;

// The console's --interval rule: the whole word a number above 0 and at most 1e308, so NaN and infinity are
// refused; the common parser (shell/options.cpp) keeps its own, looser rule and message. Both are fixed.
constexpr double interval_max = 1e308;

// The console's --version answers with this version, the program's common --version with the project's
// (1.0.0, app/main.cpp): two fixed outputs, kept apart on purpose.
constexpr const char* console_version_line = "wiretally 0.1.0";

// The window's four options, refused by name here because the console has none; the common parser knows
// them as options of its own (shell/options.cpp), so each list stays where its parser reads it.
const char* const gui_options[] = {"--theme", "--geometry", "--fullscreen", "--screenshot"};

const char* const usage_lines[] = {
    "wiretally - record interface byte counts into a CSV; show daily totals",
    "Usage: wiretally [--once] [--loop] [--today] [--file PATH] [--selftest]",
    "  Default log: ~/.cache/wiretally/traffic.csv",
    "  --once   record one row now (use from cron every minute)",
    "  --loop   record every 60s until stopped",
    "  --today  show today's per-interface totals from the log (default action)",
    "  --file P use log file P instead of the default",
    "  --selftest  record to a temp file and show its totals, exit 0",
};

const char* const console_option_lines[] = {
    "common console options:",
    "  --help                 show this help and exit 0",
    "  --version              print app name + version and exit 0",
    "  --logging FILE.csv     CSV log, append (header timestamp,app,event,rx_bytes,tx_bytes,rx_packets,tx_packets)",
    "  --interval SECONDS     logging sample interval (default 5, must be > 0)",
    "  --verbose / --quiet    common-option diagnostics",
};

// The console event log lives for the rest of the process once opened.
EventLog console_event_log;
const std::vector<std::string> console_event_columns = {"rx_bytes", "tx_bytes", "rx_packets", "tx_packets"};

bool starts_with(const std::string& word, const char* prefix) { return word.rfind(prefix, 0) == 0; }

// The console's options that take a value, as the bare word or as "NAME=VALUE".
constexpr std::string_view logging_option = "--logging";
constexpr std::string_view interval_option = "--interval";

// The character after the name must be "=", so "--logging=a.csv" matches and "--loggings" does
// not.
bool names_value_option(const std::string& word, std::string_view name) {
    return word == name || (word.size() > name.size() && word.compare(0, name.size(), name) == 0 &&
                            word[name.size()] == '=');
}

// A row that could not be written (a full disk) is said once per run; the exit code stays as it is.
std::string told_failure(const std::string& failure) { return "wiretally: error: " + failure; }

// The exit hook: a log still open then gets its shutdown row.
void close_console_event_log() {
    write_shutdown_and_close(console_event_log);
    // Asked after the shutdown row, so that a failure to write that very row is reported too. It
    // goes straight to stderr because no RunResult is left to carry it at exit.
    const std::string failure = untold_write_failure(console_event_log);
    if (!failure.empty()) std::fprintf(stderr, "%s\n", told_failure(failure).c_str());
}

// Opens (or keeps) the console event log and writes its sample row; false with the error line and rc 2 in
// result when the log cannot be used.
bool log_console_sample(const std::string& path, RunResult& result) {
    EventLogRefusal refusal;
    if (!open_event_log(console_event_log, path, "wiretally", console_event_columns, FirstLineCut::at_first_line_end,
                        refusal)) {
        result.err_lines.push_back(format_line("wiretally: error: %s", refusal.message.c_str()));
        result.rc = 2;
        return false;
    }
    // The flag outlives the call, so a process that parses options several times registers the
    // hook once. A refused log returns before this point and registers nothing.
    static bool hook_registered = false;
    if (!hook_registered) {
        std::atexit(close_console_event_log);
        hook_registered = true;
    }
    write_event_row(console_event_log, {}, "sample");
    const std::string failure = untold_write_failure(console_event_log);
    if (!failure.empty()) result.err_lines.push_back(told_failure(failure));
    return true;
}

// Returns true, the value by which parse_console_options says that the result is the answer, so a
// caller can report and leave in one statement.
bool fail(RunResult& result, std::string line) {
    result.err_lines.push_back(std::move(line));
    result.rc = 2;
    return true;
}

// The value of "--name=value" or of "--name value" (consuming the next word); false when there is none.
bool option_value(const std::vector<std::string>& words, size_t& i, size_t name_length, std::string& value) {
    const std::string& word = words[i];
    // A longer word has "=" at name_length, as names_value_option made sure, and the value starts
    // one past it. "--interval=" therefore yields an empty value and true; judging it is left to
    // the caller.
    if (word.size() > name_length) {
        value = word.substr(name_length + 1);
        return true;
    }
    if (i + 1 >= words.size()) return false;
    // The next word is taken whatever it looks like: "--logging --once" logs to a file named
    // "--once". Moving i keeps the caller's loop from reading it again as an option.
    value = words[++i];
    return true;
}

bool valid_interval(const std::string& text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "5s" stops at the "s". Empty text passes the end test, but
    // its value 0 fails the last one.
    return *end == '\0' && !std::isnan(seconds) && seconds <= interval_max && seconds > 0;
}

// Copies the lines only; the caller sets rc itself.
void append_lines(RunResult& into, const RunResult& from) {
    into.out_lines.insert(into.out_lines.end(), from.out_lines.begin(), from.out_lines.end());
    into.err_lines.insert(into.err_lines.end(), from.err_lines.begin(), from.err_lines.end());
}

enum class Action { today, once, loop };

}  // namespace

void print_usage(RunResult& result) {
    for (const char* line : usage_lines) result.out_lines.push_back(line);
}

bool parse_console_options(std::vector<std::string>& words, RunResult& result) {
    bool wants_info = false;
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h" || word == "--version") wants_info = true;
    }
    std::string logging_path;
    double interval = 5;
    int verbosity = 0;
    std::vector<std::string> leftover;

    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        for (const char* name : gui_options) {
            size_t length = std::strlen(name);
            if (starts_with(word, name) && (word.size() == length || word[length] == '=')) {
                return fail(result,
                            format_line("wiretally: error: console-only app: GUI option %s is not supported", name));
            }
        }
        if (names_value_option(word, logging_option)) {
            std::string value;
            if (!option_value(words, i, logging_option.size(), value) || value.empty()) {
                return fail(result, format_line("wiretally: error: --logging needs a file"));
            }
            logging_path = value;
        } else if (names_value_option(word, interval_option)) {
            std::string value;
            if (!option_value(words, i, interval_option.size(), value)) {
                return fail(result, format_line("wiretally: error: --interval needs a value (seconds > 0)"));
            }
            if (!valid_interval(value, interval)) {
                return fail(result,
                            format_line("wiretally: error: invalid --interval '%s' (want seconds > 0)", value.c_str()));
            }
        } else if (word == "--verbose") {
            verbosity = 1;
        } else if (word == "--quiet") {
            verbosity = -1;
        } else {
            leftover.push_back(word);
        }
    }
    words = leftover;

    if (wants_info) {
        for (const std::string& word : words) {
            if (word == "--version") {
                result.out_lines.push_back(console_version_line);
                return true;
            }
            if (word == "--help" || word == "-h") {
                print_usage(result);
                for (const char* line : console_option_lines) result.out_lines.push_back(line);
                return true;
            }
        }
    }
    if (!logging_path.empty() && !log_console_sample(logging_path, result)) return true;
    if (verbosity == 1) {
        result.err_lines.push_back(format_line("wiretally: console options: logging=%s interval=%gs verbosity=1",
                                               logging_path.empty() ? "off" : logging_path.c_str(), interval));
    }
    return false;
}

RunResult run_console(const std::vector<std::string>& words, const char* counters_path, NameControls controls) {
    std::vector<std::string> rest = words;
    RunResult answer;
    if (parse_console_options(rest, answer)) return answer;

    std::string log_path = traffic_log_path();
    // Nothing left to read: the default report is the answer as it stands, without the first stage's lines.
    if (rest.empty()) return today_report(log_path, controls);
    Action action = Action::today;
    bool selftest = false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& word = rest[i];
        if (word == "--selftest") {
            selftest = true;
        } else if (word == "--once") {
            action = Action::once;
        } else if (word == "--loop") {
            action = Action::loop;
        } else if (word == "--today") {
            action = Action::today;
        } else if (word == "--file" && i + 1 < rest.size()) {
            log_path = traffic_log_path(rest[++i]);
        } else {
            answer.err_lines.push_back(format_line("wiretally: unknown option %s", word.c_str()));
            answer.rc = 2;
            return answer;
        }
    }

    if (selftest) {
        RunResult inner = run_selftest(counters_path, controls);
        append_lines(answer, inner);
        answer.rc = inner.rc;
    } else if (action == Action::once) {
        RunResult inner = record_once(log_path, counters_path);
        append_lines(answer, inner);
        answer.rc = inner.rc;
    } else if (action == Action::loop) {
        for (;;) {
            RunResult recording = record_once(log_path, counters_path);
            print_result(recording, loop_flushes_output);
            if (recording.rc != 0) break;
            sleep(loop_period_seconds);
        }
        answer.rc = 1;
    } else {
        RunResult inner = today_report(log_path, controls);
        append_lines(answer, inner);
        answer.rc = inner.rc;
    }
    return answer;
}
