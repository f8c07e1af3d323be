// The twelve built-in colour themes, looked up by id. Constant data; current_theme names the chosen row.
#pragma once
#include <cstdint>

inline constexpr int palette_slots = 18;
inline constexpr int theme_count = 12;

// Roles of the palette slots that the program reads; slots 7..17 are carried but unused.
enum PaletteSlot : int {
    slot_background = 0,
    slot_foreground = 1,
    slot_surface = 2,
    slot_accent = 3,
    slot_selection = 4,
    slot_border = 5,
    slot_muted = 6,
};

struct PaletteColor {
    uint8_t r, g, b;
};

struct Theme {
    const char* id;
    const char* name;
    const char* description;
    bool is_dark;
    PaletteColor palette[palette_slots];
};

extern const Theme theme_catalogue[theme_count];

// First row whose id equals the text byte for byte, or nullptr.
const Theme* find_theme(const char* id);

// The chosen theme, or nullptr; set by the common-option parser.
extern const Theme* current_theme;
