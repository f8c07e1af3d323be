// Bytes as hexadecimal: names kept exactly, whatever bytes they hold, and bytes a reader must not get raw.
#pragma once
#include <string>

// Lowercase, two digits a byte.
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

// "\xHH" for one byte, upper-case hex.
inline std::string hex_byte_escape(unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string{'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
}
