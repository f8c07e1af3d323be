#include "draw/look.h"

#include <algorithm>
#include <cmath>

RoundedLook rounded_look;
bool rounded_look_switched_off = false;

namespace {

// Radii and paddings stop growing past this font extent, so large fonts keep compact widgets.
constexpr int max_look_extent = 40;
// The padding never shrinks below this, whatever the factor.
constexpr int min_look_pad = 2;
// A widget at least this tall or this wide counts as large and may take the larger radius.
constexpr int large_widget_height = 90;
constexpr int large_widget_width = 300;
constexpr double light_shadow_opacity = 0.18;
constexpr double dark_shadow_opacity = 0.45;

int look_base(int extent) {
    return std::min(std::max(extent, rounded_look.min_extent), max_look_extent);
}

}  // namespace

int round_half_away(double v) {
    return static_cast<int>(std::round(v));
}

void configure_rounded_look(const Theme* theme) {
    if (!theme || rounded_look_switched_off) return;
    RoundedLook look;
    look.enabled = true;
    look.shadow_opacity = theme->is_dark ? dark_shadow_opacity : light_shadow_opacity;
    const PaletteColor& background = theme->palette[slot_background];
    look.backdrop = Rgb{background.r, background.g, background.b};
    rounded_look = look;
}

bool rounded_look_active() {
    return rounded_look.enabled && !rounded_look_switched_off;
}

int look_radius(int extent, int width, int height, bool large_allowed) {
    const bool large = large_allowed && (height >= large_widget_height || width >= large_widget_width);
    const double factor = large ? rounded_look.large_radius_factor : rounded_look.radius_factor;
    int r = round_half_away(look_base(extent) * factor);
    r = std::min(r, std::min(width, height) / 2);
    return std::max(r, 0);
}

int look_pad(int extent) {
    return std::max(round_half_away(look_base(extent) * rounded_look.pad_factor), min_look_pad);
}
