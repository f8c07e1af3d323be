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

// The bytes hex_text wrote (either case of digit); false for anything else.
inline bool bytes_of_hex(const char* hex, size_t length, std::string& bytes) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (length % 2 != 0) return false;
    bytes.clear();
    for (size_t k = 0; k < length; k += 2) {
        const int high = digit(hex[k]), low = digit(hex[k + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// "\xHH" for one byte, upper-case hex.
inline std::string hex_byte_escape(unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string{'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
}
