// The entry point: the common options, then a --logic command, a console run or the GUI (the window module).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/window_loader.h"
#include "core/console.h"
#include "core/run_result.h"
#include "core/selftest.h"
#include "gui/no_display.h"
#include "shell/options.h"

namespace {

constexpr const char* app_id = "wiretally";
// The common --version's answer, a fixed output (the console's own --version answers 0.1.0, in
// core/console.cpp); the packages take the project's version.
constexpr const char* app_version = "1.0.0";
constexpr const char* app_help_line =
    "app options: --file --logic --loop --once --selftest --today (common options come first; --logic ... is "
    "verbatim)";
const std::vector<std::string> app_options = {"--file",  "--file=",  "--logic",    "--logic=",
                                              "--loop",  "--loop=",  "--once",     "--once=",
                                              "--selftest", "--selftest=", "--today", "--today="};
const std::vector<std::string> log_columns = {"rx_bytes", "tx_bytes"};

// Element 0 is the program's path, then the arguments the parser left over; lives until exit.
std::vector<const char*>& arg_vector() {
    static std::vector<const char*> vector;
    return vector;
}

int print_and_return(const RunResult& result) {
    print_result(result, true);
    return result.rc;
}

std::vector<std::string> words_from(size_t first) {
    const auto& args = arg_vector();
    return std::vector<std::string>(args.begin() + static_cast<long>(std::min(first, args.size())), args.end());
}

int run_logic_command() {
    const auto& args = arg_vector();
    if (args.size() == 2) {
        std::fputs("wiretally: unknown logic command\n", stderr);
        return 2;
    }
    const char* command = args[2];
    if (std::strcmp(command, "mock") == 0) {
        // The summary line is held back so it comes last, after any error lines.
        RunResult result = example_result();
        if (result.out_lines.empty()) return print_and_return(result);
        std::string summary = result.out_lines.back();
        result.out_lines.pop_back();
        print_result(result, true);
        std::printf("%s\n", summary.c_str());
        std::fflush(stdout);
        return result.rc;
    }
    if (std::strcmp(command, "selftest") == 0) return print_and_return(run_selftest());
    if (std::strcmp(command, "run") == 0) return print_and_return(run_console(words_from(3)));
    std::fputs("wiretally: unknown logic command\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    switch (parse_common_options(argc, argv, app_id, app_version, app_help_line, app_options, log_columns,
                                 options)) {
        case 1: return 0;
        case 2: return 2;
        default: break;
    }
    auto& args = arg_vector();
    args.push_back(argv[0]);
    for (const std::string& word : options.rest) args.push_back(word.c_str());

    if (args.size() > 1 && std::strcmp(args[1], "--logic") == 0) return run_logic_command();
    if (args.size() > 1) return print_and_return(run_console(words_from(1)));
    if (std::getenv("DISPLAY")) return run_window(options);
    // A screenshot asked for without any display could only fail: say so, rather than print a report.
    if (!options.screenshot_path.empty()) {
        std::fprintf(stderr, "%s\n", no_display_message);
        return 1;
    }
    return print_and_return(run_console({}));
}
