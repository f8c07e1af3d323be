// How wide a line of the chart's text is drawn, so that the chart makes room for it and nothing is cut off.
#pragma once
#include <string>

enum class FontWeight { normal, bold };

// The advance of the valid UTF-8 text in pixels at font_size, as DejaVu Sans draws it: it is wider than
// the other common sans-serif faces, so text measured with it fits where they draw it too. A character
// outside ASCII counts a whole em (as wide as the widest letters), a combining mark nothing.
double drawn_width(const std::string& text, double font_size, FontWeight weight);
