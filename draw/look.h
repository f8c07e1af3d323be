// The rounded look's process-wide parameters, filled from the chosen theme, and the two size formulas
// shared by the primitives and the widgets. Pure logic: no X request is made here.
#pragma once
#include "draw/rgb.h"
#include "theme/theme.h"

struct RoundedLook {
    bool enabled = false;
    double large_radius_factor = 1.1;
    double radius_factor = 0.5;
    double pad_factor = 0.9;
    int min_extent = 16;
    int border_width = 1;
    int shadow_offset_y = 6;
    int shadow_blur = 16;
    double shadow_opacity = 0.45;
    double lighten = 0.07;
    double darken = 0.05;
    Rgb backdrop{13, 17, 23};
};

extern RoundedLook rounded_look;
// TARNKIT_ROUNDED switched the look off (read by the common options, applied by the window): the look
// then stays off whatever the theme, and rounded_look_active says no.
extern bool rounded_look_switched_off;

void configure_rounded_look(const Theme* theme);
bool rounded_look_active();
int look_radius(int extent, int width, int height, bool large_allowed);
int look_pad(int extent);

// Conversion of a computed value to an integer: half away from zero.
int round_half_away(double v);
