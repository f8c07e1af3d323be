// The multi-line text view: paragraphs wrapped at the edge, a window of whole lines from top_line, a caret
// moved by clicks and keys, paging, and optional editing.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "widgets/widget.h"

struct LineSpan {
    int start = 0;
    int length = 0;
    bool operator==(const LineSpan&) const = default;
};

struct TextView : Widget {
    int caret = 0;
    bool cursor_visible = true;
    int top_line = 0;
    bool editable = true;
    bool wrap = true;
    int max_length = 0;
    int align = 0;
    bool accepts_tab = true;
    bool accepts_return = true;
    bool caret_on = true;
    int margin = 6;
    Rgb background_rgb;
    Rgb insensitive_background_rgb;
    Rgb focus_frame_rgb;
    Rgb insensitive_text_rgb;
    Rgb caret_rgb;
    std::function<void()> on_changed;

    TextView();  // rectangle 0,0,0,0; the main window sets it
    int inner_margin() const;
    int line_height(const Style& style) const;
    std::vector<LineSpan> layout();
    int visible_line_count();
    int line_origin_x(const Style& style, const std::string& line);
    int caret_line(const std::vector<LineSpan>& lines) const;
    void ensure_caret_visible();
    void set_text(const std::string& s);
    bool press(int x, int y, unsigned int button);
    bool key(unsigned long keysym, const char* bytes);
    // Draws onto the target (the back buffer of a frame); draw() draws onto the widget's own window.
    void draw(Drawable target);
    void draw() { draw(window); }
};
