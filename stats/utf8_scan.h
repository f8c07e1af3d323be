// Walking bytes that may or may not be UTF-8: the outputs that must be valid text (the table, the SVG
// chart, the exporter's label values) keep each well-formed character and write every other byte visibly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The length (1..4) of the well-formed UTF-8 character at text[at], with its code point; 0 when the byte
// there starts none (a stray continuation, an overlong form, a surrogate, above U+10FFFF, cut short).
size_t utf8_character(const std::string& text, size_t at, uint32_t& code_point);

// Which well-formed characters a reader must not get raw.
using HiddenCharacter = bool (*)(uint32_t code_point);
bool c0_or_delete(uint32_t code_point);    // U+0000..U+001F and U+007F
bool any_control(uint32_t code_point);     // those and the C1 controls U+0080..U+009F, which terminals obey
bool not_xml_text(uint32_t code_point);    // C0, DEL and the two code points XML forbids, U+FFFE and U+FFFF
bool not_html_text(uint32_t code_point);   // the controls and the noncharacters, which HTML's parser refuses

// Valid UTF-8 in which each byte of a hidden character or of no well-formed character is written as \xHH;
// with double_backslash a backslash of the text is doubled, so that no name reads like the escape of another.
std::string visible_text(const std::string& raw, HiddenCharacter hidden, bool double_backslash);

// Text as a terminal may show it: a control would move the cursor, set the window's title or worse, so it is
// written as \xHH, as is every byte that is not UTF-8; a backslash is doubled.
std::string terminal_text(const std::string& raw);
