// Walking bytes that may or may not be UTF-8: the outputs that must be valid text (the SVG chart, the
// exporter's label values) keep each well-formed character and write every other byte visibly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The length (1..4) of the well-formed UTF-8 character at text[at], with its code point; 0 when the byte
// there starts none (a stray continuation, an overlong form, a surrogate, above U+10FFFF, cut short).
size_t utf8_character(const std::string& text, size_t at, uint32_t& code_point);

// "\xHH" for one byte, upper-case hex.
std::string hex_byte_escape(unsigned char byte);
