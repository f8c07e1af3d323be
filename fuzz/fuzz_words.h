// Splits a fuzz input into words at newline and NUL bytes, the way a shell hands over an argument vector.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t max_fuzz_words = 64;  // longer vectors only slow the run down

inline std::vector<std::string> split_words(const uint8_t* data, size_t size) {
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size && words.size() <= max_fuzz_words; ++i) {
        if (data[i] == '\n' || data[i] == '\0') {
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[i]);
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

inline bool starts_with(const std::string& word, const char* prefix) { return word.rfind(prefix, 0) == 0; }
