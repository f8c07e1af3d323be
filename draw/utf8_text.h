// Texts are UTF-8, fonts are core fonts. A text of ASCII bytes alone is drawn byte for byte in the style's
// font, exactly as ever. Any other character is drawn in the font's ISO 10646 companion (the same face with
// the registry iso10646-1, asked of the server the first time a text needs it) when that has its glyph,
// else as a readable stand-in in the font itself: "-" for a dash, "'" and "\"" for quotes, "?" for the
// rest and for every byte that starts no well-formed sequence. text_width, prefix_widths and
// frame_draw_string measure and draw through this, so widths, wrapping and pixels agree.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include <X11/Xlib.h>

// One character of a text: its length in bytes and its code point. A byte that starts no well-formed
// sequence (a stray continuation byte, an overlong form, a surrogate, a code above U+10FFFF, a sequence cut
// short) is a unit of one byte with well_formed false.
struct Utf8Char {
    size_t length = 1;
    char32_t code = 0;
    bool well_formed = false;
};
Utf8Char utf8_char(const char* text, size_t available);

// Where the character holding byte i starts (i itself when one starts there, or when i is the text's end).
size_t character_start(const std::string& text, size_t i);

// True when no byte is above 127: the text is drawn as its bytes, in the font alone.
bool plain_ascii(const char* text, size_t length);

// Remembers on which display a font was loaded, so that its companion can be found when a text needs it.
void note_loaded_font(Display* display, const XFontStruct* font);
// The font's ISO 10646 companion, or nullptr (the server has none, or the font was not noted). Asked of the
// server once per font; a font that is itself ISO 10646 is its own companion.
const XFontStruct* wide_companion(const XFontStruct* font);
// The companion's name for a font's full name: its last two fields replaced; empty for a name that is no
// full font name.
std::string companion_name(const std::string& font_name);

// A stretch of a text drawn in one font: bytes in the font itself, or 16-bit characters in the companion.
struct TextRun {
    const XFontStruct* font = nullptr;
    bool wide = false;
    std::string bytes;
    std::vector<XChar2b> chars;
    int width = 0;
};
// The runs a text is drawn in, in order (empty for an empty text).
std::vector<TextRun> text_runs(const XFontStruct* font, const char* text, size_t length);
// The width of each character as drawn, at the last byte of its unit (its other bytes add nothing), so that
// element i + 1 minus element i is what byte i adds; text.size() elements.
std::vector<int> byte_advances(const XFontStruct* font, const std::string& text);
