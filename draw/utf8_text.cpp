#include "draw/utf8_text.h"

#include <cstring>
#include <strings.h>
#include <unordered_map>

#include <X11/Xatom.h>

namespace {

constexpr char32_t last_ascii = 0x7f;
constexpr char32_t last_latin1 = 0xff;
constexpr char32_t first_printable_latin1 = 0xa0;  // 0x80..0x9f are control codes
constexpr char32_t last_code = 0x10ffff;
constexpr char32_t last_two_byte_code = 0xffff;  // XChar2b holds no more
constexpr char32_t surrogate_first = 0xd800, surrogate_last = 0xdfff;
constexpr int xlfd_hyphens = 14;  // a full font name: fourteen fields, each after a hyphen
constexpr const char* wide_registry = "ISO10646-1";
constexpr const char* latin1_registry = "ISO8859-1";

struct Companion {
    Display* display = nullptr;
    // Tells "not looked up yet" from "looked up, none found", since wide is null in both cases.
    bool asked = false;
    bool latin1 = false;  // the font itself is ISO 8859-1: its bytes above 159 are those characters
    XFontStruct* wide = nullptr;
};

// Keyed by the font's record, which lives as long as its connection; never destroyed, as the font cache.
std::unordered_map<const XFontStruct*, Companion>& companions() {
    static auto* map = new std::unordered_map<const XFontStruct*, Companion>;
    return *map;
}

// The part of a full font name after its twelfth field: the registry and the encoding.
const char* registry_of(const std::string& name) {
    int hyphens = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        // The thirteenth hyphen precedes the registry:
        // "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1" gives "iso8859-1". The empty
        // field between two hyphens counts as well. The result points into name, so it is valid
        // only while that string lives unchanged.
        if (name[i] == '-' && ++hyphens == xlfd_hyphens - 1) return name.c_str() + i + 1;
    }
    return nullptr;
}

// A font may have been loaded by an alias such as "fixed", so the full name is read from its FONT
// property, whose value is an atom. The result is empty when the font has no such property.
std::string full_name(Display* display, const XFontStruct* font) {
    unsigned long atom = 0;
    if (!XGetFontProperty(const_cast<XFontStruct*>(font), XA_FONT, &atom)) return "";
    char* text = XGetAtomName(display, static_cast<Atom>(atom));
    std::string name = text ? text : "";
    if (text) XFree(text);
    return name;
}

// The returned pointer stays good while other fonts are added, because an unordered_map does not
// move its elements when it grows and nothing here erases them.
Companion* companion_of(const XFontStruct* font) {
    auto it = companions().find(font);
    if (it == companions().end()) return nullptr;
    Companion& c = it->second;
    if (!c.asked) {
        // Set before the queries, so a font without a companion is not looked up again for each
        // text.
        c.asked = true;
        const std::string name = full_name(c.display, font);
        const char* registry = registry_of(name);
        c.latin1 = registry && strcasecmp(registry, latin1_registry) == 0;
        if (registry && strcasecmp(registry, wide_registry) == 0) {
            c.wide = const_cast<XFontStruct*>(font);
        } else {
            const std::string wide = companion_name(name);
            if (!wide.empty()) c.wide = XLoadQueryFont(c.display, wide.c_str());
        }
    }
    return &c;
}

// Codes split into a row (high byte) and a column (low byte), and per_char is stored row by row.
// In a font covering rows and columns 0 to 255, U+20AC is row 32, column 172, so its index is 32 *
// 256 + 172 = 8364.
bool has_glyph(const XFontStruct* f, char32_t code) {
    const unsigned row = code >> 8, column = code & 0xff;
    if (row < f->min_byte1 || row > f->max_byte1 || column < f->min_char_or_byte2 || column > f->max_char_or_byte2)
        return false;
    // Without per_char all glyphs share the same metrics, so being in range is enough.
    if (!f->per_char) return true;
    const unsigned columns = f->max_char_or_byte2 - f->min_char_or_byte2 + 1;
    const XCharStruct& c = f->per_char[(row - f->min_byte1) * columns + (column - f->min_char_or_byte2)];
    // The server gives a missing glyph all-zero metrics.
    return c.width != 0 || c.lbearing != 0 || c.rbearing != 0 || c.ascent != 0 || c.descent != 0;
}

// What stands in for a character no font here can draw.
const char* stand_in(char32_t code) {
    struct Row {
        char32_t first, last;
        const char* text;
    };
    // The ranges do not overlap, so their order is free. U+2014 falls in 0x2010..0x2015 and gives
    // "-"; U+20AC is in no row and gives "?".
    static constexpr Row rows[] = {
        {0x00a0, 0x00a0, " "},  {0x2002, 0x200a, " "},  {0x202f, 0x202f, " "},  {0x2010, 0x2015, "-"},
        {0x2212, 0x2212, "-"},  {0x2018, 0x201b, "'"},  {0x2032, 0x2032, "'"},  {0x201c, 0x201f, "\""},
        {0x2033, 0x2033, "\""}, {0x2026, 0x2026, "..."}, {0x2022, 0x2022, "*"},
    };
    for (const Row& r : rows)
        if (code >= r.first && code <= r.last) return r.text;
    return "?";
}

// How one character shows: a 16-bit character of the companion, or bytes of the font itself.
struct Shown {
    bool wide = false;
    XChar2b wide_char{};
    char byte = 0;             // one byte of the font itself, when text is null
    const char* text = nullptr;  // a stand-in
};

Shown shown_form(const XFontStruct* font, Companion* companion, const Utf8Char& c) {
    Shown s;
    if (c.well_formed && c.code <= last_ascii) {
        s.byte = static_cast<char>(c.code);
        return s;
    }
    // Must come before the Latin-1 test: an ill-formed unit carries its raw byte as its code, so a
    // lone 0xe9 would otherwise pass for U+00E9.
    if (!c.well_formed) {
        s.text = "?";
        return s;
    }
    if (companion && companion->wide && c.code <= last_two_byte_code && has_glyph(companion->wide, c.code)) {
        s.wide = true;
        s.wide_char.byte1 = static_cast<unsigned char>(c.code >> 8);
        s.wide_char.byte2 = static_cast<unsigned char>(c.code & 0xff);
        return s;
    }
    // Reached when the companion lacks the glyph. Latin-1 codes equal their byte values, so U+00E9
    // becomes the single byte 0xe9.
    if (companion && companion->latin1 && c.code >= first_printable_latin1 && c.code <= last_latin1 &&
        has_glyph(font, c.code)) {
        s.byte = static_cast<char>(c.code);
        return s;
    }
    s.text = stand_in(c.code);
    return s;
}

int run_width(const TextRun& run) {
    XFontStruct* f = const_cast<XFontStruct*>(run.font);
    if (run.wide) return XTextWidth16(f, run.chars.data(), static_cast<int>(run.chars.size()));
    return XTextWidth(f, run.bytes.data(), static_cast<int>(run.bytes.size()));
}

}  // namespace

// Needs at least one available byte, as text[0] is read unconditionally. The length returned is
// never 0, which is what lets the callers' loops advance.
Utf8Char utf8_char(const char* text, size_t available) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const Utf8Char stray{1, lead, false};
    if (lead <= last_ascii) return {1, lead, true};
    size_t length = 0;
    char32_t code = 0, lowest = 0;
    // Leads 0xc0 and 0xc1 are left out because they could only begin overlong forms, and those
    // above 0xf4 because they would exceed the last code.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, code = lead & 0x1f, lowest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, code = lead & 0x0f, lowest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
        return stray;
    }
    if (available < length) return stray;
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xc0) != 0x80) return stray;
        // Each continuation byte adds six bits. For e2 82 ac the code goes 0x2, 0x82, 0x20ac.
        code = code << 6 | (b & 0x3f);
    }
    // Some bad forms show only once decoded: e0 80 80 gives 0, below the 0x800 a three-byte form
    // must reach, and ed a0 80 gives the surrogate 0xd800.
    if (code < lowest || code > last_code || (code >= surrogate_first && code <= surrogate_last)) return stray;
    return {length, code, true};
}

size_t character_start(const std::string& text, size_t i) {
    auto continuation = [&](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80; };
    if (i >= text.size() || !continuation(i)) return i;
    // Every byte that is no continuation byte starts a character: decode from the last one before i.
    size_t at = i;
    while (at > 0 && continuation(at)) --at;
    size_t start = at;
    // Steps by whole units until one passes i. For "a" followed by a stray 0x80 and i = 1, the "a"
    // ends at 1 and the stray byte starts its own unit, so the result is 1, not 0.
    for (; at <= i; at += utf8_char(text.data() + at, text.size() - at).length) start = at;
    return start;
}

bool plain_ascii(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) > last_ascii) return false;
    return true;
}

void note_loaded_font(Display* display, const XFontStruct* font) {
    // try_emplace leaves an existing entry alone, so noting a font again keeps the companion
    // already found.
    if (font) companions().try_emplace(font, Companion{display});
}

const XFontStruct* wide_companion(const XFontStruct* font) {
    const Companion* c = companion_of(font);
    return c ? c->wide : nullptr;
}

std::string companion_name(const std::string& font_name) {
    if (font_name.empty() || font_name[0] != '-') return "";
    int hyphens = 0;
    for (char ch : font_name) hyphens += ch == '-';
    const char* registry = registry_of(font_name);
    // registry_of is content with thirteen hyphens, so the full count is checked as well; a name
    // with more or fewer fields is refused.
    if (hyphens != xlfd_hyphens || !registry) return "";
    return font_name.substr(0, static_cast<size_t>(registry - font_name.c_str())) + wide_registry;
}

std::vector<TextRun> text_runs(const XFontStruct* font, const char* text, size_t length) {
    std::vector<TextRun> runs;
    // Plain ASCII never needs the companion, so such a text causes no server query.
    Companion* companion = plain_ascii(text, length) ? nullptr : companion_of(font);
    for (size_t i = 0; i < length;) {
        const Utf8Char c = utf8_char(text + i, length - i);
        const Shown s = shown_form(font, companion, c);
        if (runs.empty() || runs.back().wide != s.wide) {
            runs.push_back(TextRun{});
            runs.back().wide = s.wide;
            // companion cannot be null here when s.wide is set, since shown_form sets it only
            // after finding companion->wide.
            runs.back().font = s.wide ? companion->wide : font;
        }
        TextRun& run = runs.back();
        if (s.wide) run.chars.push_back(s.wide_char);
        else if (s.text) run.bytes += s.text;
        else run.bytes.push_back(s.byte);
        i += c.length;
    }
    for (TextRun& run : runs) run.width = run_width(run);
    return runs;
}

std::vector<int> byte_advances(const XFontStruct* font, const std::string& text) {
    std::vector<int> advances(text.size(), 0);
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8_char(text.data() + i, text.size() - i).length;
        int width = 0;
        // Measuring characters singly still adds up to the width of the whole, as core fonts have
        // no kerning. For "a" and a two-byte U+00E9 the result is {width of a, 0, width of U+00E9
        // as shown}.
        for (const TextRun& run : text_runs(font, text.data() + i, length)) width += run.width;
        advances[i + length - 1] = width;
        i += length;
    }
    return advances;
}
