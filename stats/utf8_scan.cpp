/*
 * Decodes text one character at a time and escapes what a reader must not get raw. visible_text
 * asks utf8_character for the length at each position and passes the code point to a predicate,
 * which chooses between copying and escaping. A length of zero marks an ill-formed byte: it alone
 * is escaped, and decoding resumes at the next byte.
 */
#include "stats/utf8_scan.h"

#include "core/hex_text.h"

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

size_t utf8_character(const std::string& text, size_t at, uint32_t& code_point) {
    // at must be below text.size(): at the end, text[at] is the terminating zero and would count
    // as a character.
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    // Lead bytes C0, C1 and F5..FF never start a well-formed character.
    struct Shape {
        unsigned char low, high;  // range of the lead byte
        size_t length;
        uint32_t lead_bits;       // mask of the value bits in the lead byte
        uint32_t lowest;          // below this the same character had a shorter form
    };
    static constexpr Shape shapes[] = {
        {0xC2, 0xDF, 2, 0x1F, 0x80},
        {0xE0, 0xEF, 3, 0x0F, 0x800},
        {0xF0, 0xF4, 4, 0x07, 0x10000},
    };
    const Shape* shape = nullptr;
    for (const Shape& s : shapes) {
        if (lead >= s.low && lead <= s.high) shape = &s;
    }
    if (!shape) return 0;
    const size_t length = shape->length;
    const uint32_t lowest = shape->lowest;
    uint32_t value = lead & shape->lead_bits;
    // Checked before the loop, so that text[at + i] stays inside the string.
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if (!continuation(next)) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, ED A0 80 to 0xD800, F4 90
    // 80 80 to 0x110000.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code_point = value;
    return length;
}

bool c0_or_delete(uint32_t code_point) { return code_point < 0x20 || code_point == 0x7F; }

bool any_control(uint32_t code_point) { return c0_or_delete(code_point) || (code_point >= 0x80 && code_point < 0xA0); }

bool not_xml_text(uint32_t code_point) {
    return c0_or_delete(code_point) || code_point == 0xFFFE || code_point == 0xFFFF;
}

bool not_html_text(uint32_t code_point) {
    // The mask drops the lowest bit, so the last two code points of every plane match, as 0x1FFFF
    // does.
    const bool noncharacter = (code_point >= 0xFDD0 && code_point <= 0xFDEF) || (code_point & 0xFFFE) == 0xFFFE;
    return any_control(code_point) || noncharacter;
}

std::string visible_text(const std::string& raw, HiddenCharacter hidden, bool double_backslash) {
    std::string out;
    for (size_t at = 0; at < raw.size();) {
        uint32_t code_point = 0;
        const size_t length = utf8_character(raw, at, code_point);
        // The length is tested first because code_point is set only on success.
        if (length == 0 || hidden(code_point)) {
            // A hidden character of several bytes shows each of them.
            const size_t bytes = length == 0 ? 1 : length;
            for (size_t i = 0; i < bytes; ++i) out += hex_byte_escape(static_cast<unsigned char>(raw[at + i]));
            at += bytes;
            continue;
        }
        if (double_backslash && raw[at] == '\\') out += '\\';
        out.append(raw, at, length);
        at += length;
    }
    return out;
}

std::string terminal_text(const std::string& raw) { return visible_text(raw, any_control, true); }
