/*
 * A push button that takes mouse and key input and paints itself. A click needs two calls: press()
 * arms the button, then release() disarms it and runs activate() if the pointer is still inside;
 * key() goes to activate() directly. The input methods return true when they consumed the event.
 * draw() changes only a local copy of the style to show the insensitive and pressed states.
 */
#include "widgets/button.h"

#include <utility>

#include <X11/keysym.h>

#include "draw/frame_record.h"
#include "draw/primitives.h"

static constexpr unsigned int activating_button = 1;
static constexpr int inner_frame_inset = 1;
static constexpr int focus_ring_inset = 3;

Button::Button(const std::string& caption, int left_edge, int width_px) {
    init_widget(*this, "GtkButton");
    text = caption;
    left = left_edge;
    top = button_top;
    right = left_edge + width_px;
    bottom = button_bottom;
}

void Button::activate() {
    // The response is stored before on_click runs, so the callback can already read it; a
    // response_id of 0 stores nothing.
    if (response_id != 0) {
        responded = true;
        response = response_id;
    }
    if (on_click) on_click();
}

bool Button::press(int x, int y, unsigned int button) {
    if (!visible) return false;
    if (!hit_test(*this, x, y)) return false;
    if (!sensitive || button != activating_button) return false;
    has_focus = true;
    pressed = true;
    return true;
}

bool Button::release(int x, int y, unsigned int button) {
    if (!pressed || button != activating_button) return false;
    // Cleared before activate(), so a callback already sees the button released.
    pressed = false;
    if (!visible) return true;
    // Released outside: consumed so that the button redraws released, but nothing fires.
    if (!hit_test(*this, x, y)) return true;
    activate();
    return true;
}

bool Button::key(unsigned long keysym) {
    if (!has_focus || !sensitive) return false;
    if (keysym == XK_Return || keysym == XK_space) {
        activate();
        return true;
    }
    return false;
}

void Button::draw(Drawable target) {
    if (!visible) return;
    Style style = widget_style(*this);
    if (!sensitive) style = with_color(*this, style, StyleRole::text, insensitive_text_rgb);
    if (pressed) {
        std::swap(style.bg_pixel, style.pressed_pixel);
        style.bg_rgb = style.pressed_rgb;
    }
    draw_panel(display, target, gc, style, left, top, right, bottom);
    if (inner_frame) {
        int w = width() - 2 * inner_frame_inset;
        int h = height() - 2 * inner_frame_inset;
        XSetForeground(display, gc, style.frame_pixel);
        frame_draw_rectangle(display, target, gc, left + inner_frame_inset, top + inner_frame_inset,
                             size_or_zero(w), size_or_zero(h));
    }
    draw_centered_text(display, target, gc, style, left, top, right, bottom, text);
    if (has_focus) {
        // Set again because the caption was drawn through the same graphics context. A 150 x 34
        // button at 20,140 gets a 144 x 28 outline from 23,143 to 167,171.
        XSetForeground(display, gc, style.frame_pixel);
        frame_draw_rectangle(display, target, gc, left + focus_ring_inset, top + focus_ring_inset,
                             size_or_zero(width() - 2 * focus_ring_inset),
                             size_or_zero(height() - 2 * focus_ring_inset));
    }
    XFlush(display);
}
