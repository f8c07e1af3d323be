// The console dispatch with argument vectors split from the input. Only reading actions may run: words
// that record ("--once", "--loop", "--selftest") or open the console event log ("--logging") are dropped,
// and every plain word (a possible "--file" value) is moved into the scratch directory, so the fuzzer can
// never block on a device or write outside its own directory.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/console.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_words.h"

namespace {

bool writes_or_blocks(const std::string& word) {
    for (const char* prefix : {"--once", "--loop", "--selftest", "--logging"})
        if (starts_with(word, prefix)) return true;
    return false;
}

std::string confined(const std::string& word) {
    std::string name = word;
    for (char& c : name)
        if (c == '/') c = '_';
    return scratch_dir() + "/" + name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("HOME", scratch_dir().c_str(), 1);  // the default log is looked for here
    static const char log[] = "timestamp,interface,rx_bytes,tx_bytes\n1,eth0,1,2\n";
    write_scratch_file("log", reinterpret_cast<const uint8_t*>(log), sizeof log - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words;
    for (const std::string& word : split_words(data, size)) {
        if (writes_or_blocks(word)) continue;
        words.push_back(starts_with(word, "-") ? word : confined(word));
    }

    RunResult result = run_console(words);
    // 1 only for a log that is there but cannot be read: a plain word may name the scratch directory itself.
    FUZZ_CHECK(result.rc == 0 || result.rc == 1 || result.rc == 2);
    if (result.rc == 1) {
        FUZZ_CHECK(!result.err_lines.empty());
        FUZZ_CHECK(starts_with(result.err_lines.back(), "wiretally: cannot read "));
    } else if (result.rc == 2) {
        FUZZ_CHECK(!result.err_lines.empty());
        FUZZ_CHECK(starts_with(result.err_lines.back(), "wiretally: "));
    } else {
        FUZZ_CHECK(!result.out_lines.empty());
    }
    for (const std::string& line : result.err_lines) FUZZ_CHECK(starts_with(line, "wiretally: "));
    return 0;
}
