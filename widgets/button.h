// A captioned push button: activated by a button-1 release inside after a press inside, or by Return or
// space once focused.
#pragma once
#include <functional>
#include <string>

#include "widgets/widget.h"

inline constexpr int button_top = 140;
inline constexpr int button_bottom = 174;

struct Button : Widget {
    bool pressed = false;
    bool inner_frame = false;
    int response_id = 0;
    Rgb insensitive_text_rgb{0x8c, 0x8c, 0x8c};
    std::function<void()> on_click;
    bool responded = false;
    int response = 0;

    Button(const std::string& text, int left, int width);
    bool press(int x, int y, unsigned int button);
    bool release(int x, int y, unsigned int button);
    bool key(unsigned long keysym);
    // Draws onto the target (the back buffer of a frame); draw() draws onto the widget's own window.
    void draw(Drawable target);
    void draw() { draw(window); }

  private:
    void activate();
};
