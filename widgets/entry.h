// The single-line text field: caret and anchor as byte indices, horizontal scrolling, drag selection,
// editing keys, input filters, masking and a placeholder.
#pragma once
#include <functional>
#include <string>

#include "widgets/widget.h"

struct Entry : Widget {
    std::string placeholder;
    int caret = 0;
    int anchor = 0;
    int scroll_x = 0;
    int max_length = 0;
    bool editable = true;
    bool masked = false;
    bool reveal = false;
    int align = 0;
    int case_mode = 0;
    bool digits_only = false;
    bool hide_selection_unfocused = false;
    bool select_all_on_click = false;
    bool dragging = false;
    bool caret_on = true;
    Rgb background_rgb;
    Rgb insensitive_background_rgb;
    Rgb focus_frame_rgb;
    Rgb selection_rgb;
    Rgb placeholder_rgb;
    Rgb insensitive_text_rgb;
    Rgb caret_rgb;
    std::function<void()> on_changed;
    std::function<void()> on_activate;

    Entry();  // rectangle 0,0,0,0; the main window sets it
    int x_of(int i);
    int text_origin_x();
    int nearest_boundary(int x);
    void scroll_to_caret();
    void delete_selection();
    void set_text(const std::string& s);
    bool press(int x, int y, unsigned int button);
    bool drag_to(int x);
    bool end_drag(unsigned int button);
    bool key(unsigned long keysym, const char* bytes);
    // Draws onto the target (the back buffer of a frame); draw() draws onto the widget's own window.
    void draw(Drawable target);
    void draw() { draw(window); }
};
