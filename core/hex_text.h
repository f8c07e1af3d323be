// Bytes as lowercase hexadecimal, two digits a byte: names kept exactly, whatever bytes they hold.
#pragma once
#include <string>

inline std::string hex_text(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}
