#include "core/interface_name.h"

#include "core/hex_text.h"

namespace {

std::string replaced(std::string text, char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
    return text;
}

}  // namespace

std::string name_for_log(const char* name) { return replaced(name, ',', comma_in_log); }

// The length bounds the copy, so bytes needs no terminator.
std::string name_from_log(const char* bytes, size_t length) {
    return replaced(std::string(bytes, length), comma_in_log, ',');
}

// Compared unsigned: where char is signed, 0xC3 would be negative, fall below 0x20 and be escaped.
std::string name_for_terminal(const std::string& name) {
    std::string shown;
    for (char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) shown += hex_byte_escape(byte);
        else shown += c;
    }
    return shown;
}
