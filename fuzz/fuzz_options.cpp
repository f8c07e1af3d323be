// The common-option parser with argument vectors split from the input (the program path first). What it
// prints goes to the closed standard streams (run with -close_fd_mask=3); the checks are on what it
// returns and leaves in the record.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_words.h"
#include "shell/options.h"

namespace {

const std::vector<std::string> app_options = {"--file",     "--file=",     "--logic", "--logic=",
                                              "--loop",     "--loop=",     "--once",  "--once=",
                                              "--selftest", "--selftest=", "--today", "--today="};
const std::vector<std::string> log_columns = {"rx_bytes", "tx_bytes"};

bool is_app_option(const std::string& word) {
    for (const std::string& entry : app_options) {
        if (word == entry) return true;
        if (entry.back() == '=' && starts_with(word, entry.c_str())) return true;
    }
    return false;
}

// True when rest is the arguments in order with some left out.
bool is_subsequence(const std::vector<std::string>& rest, const std::vector<std::string>& args) {
    size_t at = 1;
    for (const std::string& word : rest) {
        while (at < args.size() && args[at] != word) ++at;
        if (at == args.size()) return false;
        ++at;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    unsetenv("TARNKIT_THEME");
    unsetenv("TARNKIT_RENDER_MODE");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = split_words(data, size);
    args.insert(args.begin(), "wiretally");
    std::vector<char*> argv;
    for (std::string& word : args) argv.push_back(word.data());
    argv.push_back(nullptr);

    CommonOptions parsed;
    int rc = parse_common_options(static_cast<int>(args.size()), argv.data(), "wiretally", "1.0.0", "help",
                                  app_options, log_columns, parsed);
    FUZZ_CHECK(rc == 0 || rc == 1 || rc == 2);
    if (rc != 0) return 0;

    FUZZ_CHECK((parsed.width == 0 && parsed.height == 0) ||
               (parsed.width >= 200 && parsed.width <= 7680 && parsed.height >= 150 && parsed.height <= 4320));
    FUZZ_CHECK(parsed.interval_seconds > 0 && !std::isnan(parsed.interval_seconds));
    FUZZ_CHECK(parsed.render_mode_text.empty() || parsed.render_mode_text == "immediate" ||
               parsed.render_mode_text == "dirty" || parsed.render_mode_text == "retained" ||
               parsed.render_mode_text == "prerender");
    FUZZ_CHECK(parsed.theme == nullptr || parsed.theme == current_theme);
    FUZZ_CHECK(is_subsequence(parsed.rest, args));
    for (const std::string& word : parsed.rest) {
        if (word == "--logic") break;  // everything after it passes verbatim
        FUZZ_CHECK(!starts_with(word, "--") || is_app_option(word));
    }
    return 0;
}
