// Static text with optional mnemonic stripping, word wrap and a highlighted byte range.
#pragma once
#include <string>
#include <vector>

#include "widgets/widget.h"

inline constexpr int label_left = 20;
inline constexpr int label_height = 22;

struct Label : Widget {
    double xalign = 0.0;
    double yalign = 0.5;
    bool wrap = false;
    bool selectable = false;
    bool use_mnemonic = true;
    int selection_start = -1;
    int selection_end = -1;
    Rgb insensitive_text_rgb;
    Rgb selection_rgb;

    Label(const std::string& text, int top, int width);
    std::vector<std::string> layout_lines(const Style& style) const;
    // Draws onto the target (the back buffer of a frame); draw() draws onto the widget's own window.
    void draw(Drawable target);
    void draw() { draw(window); }
    void set_text(const std::string& s);
};
