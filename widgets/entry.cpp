/*
 * Edits and paints one line of text on an X11 window. Two byte offsets, caret and anchor, carry
 * the editing state: equal means no selection, otherwise they bound it in either order. Events
 * that move the caret end in scroll_to_caret, which adjusts scroll_x to bring it into the visible
 * strip. Hit testing and drawing both combine that scroll_x with text_origin_x, so they agree on
 * where a character stands. A drag begins only through press, so drag_to and end_drag do nothing
 * before it.
 */
#include "widgets/entry.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <X11/keysym.h>

#include "draw/look.h"
#include "draw/frame_record.h"
#include "draw/primitives.h"
#include "draw/utf8_text.h"

static constexpr int plain_text_pad = 8;
// Characters wholly inside this margin at either end are not drawn.
static constexpr int glyph_margin = 3;
static constexpr int selection_inset = 4;
static constexpr int caret_inset = 5;
static constexpr unsigned int activating_button = 1;

// init_widget copies the shared widget_context, so that has to be filled before an Entry is built.
// Theme colours are read once, here.
Entry::Entry() {
    init_widget(*this, "GtkEntry");
    background_rgb = theme_color(slot_background, Rgb{0xff, 0xff, 0xff});
    insensitive_background_rgb = theme_color(slot_surface, Rgb{0xeb, 0xeb, 0xeb});
    focus_frame_rgb = theme_color(slot_accent, Rgb{0x3c, 0x78, 0xc8});
    selection_rgb = theme_color(slot_selection, Rgb{0xb4, 0xcd, 0xf5});
    placeholder_rgb = theme_color(slot_muted, Rgb{0x96, 0x96, 0x96});
    insensitive_text_rgb = theme_color(slot_muted, Rgb{0x8c, 0x8c, 0x8c});
    caret_rgb = theme_color(slot_foreground, Rgb{0x14, 0x14, 0x14});
}

static char apply_case(CaseMode case_mode, char c) {
    if (case_mode == case_upper && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (case_mode == case_lower && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

static int text_length(const std::string& text) { return static_cast<int>(text.size()); }

// Pixel width of the first i bytes, before scrolling or alignment. In "aé", offset 2 lies inside
// the two-byte é, so the result is the width of "a".
int Entry::x_of(int i) {
    if (i <= 0) return 0;
    Style style = widget_style(*this);
    size_t n = std::min(static_cast<size_t>(i), text.size());
    // Inside a character, as in the prefix widths: the width before it.
    return text_width(style.font, text.substr(0, character_start(text, n)));
}

// x_of(i) read from the prefix widths of the whole text, measured once for a pass over many boundaries.
static int x_at(const std::vector<int>& xs, int i) {
    return xs[static_cast<size_t>(std::clamp(i, 0, static_cast<int>(xs.size()) - 1))];
}

static int entry_pad() { return rounded_look_active() ? control_inset() : plain_text_pad; }

// Left edge of the text before scrolling. Alignment only shares out spare room: width 200, pad 8
// and text 84 wide leave free = 100, so centred text starts at left + 58. Text that fills the box
// starts at the pad.
int Entry::text_origin_x() {
    int pad = entry_pad();
    if (align <= align_left || text.empty()) return left + pad;
    int free = width() - 2 * pad - x_of(text_length(text));
    if (free > 0) return align == align_centre ? left + pad + free / 2 : left + pad + free;
    return left + pad;
}

// Undoes the drawing offset, then takes the closest boundary: with boundaries at 0, 10 and 20, a =
// 14 gives 1. Offsets inside a multi-byte character share the width of its start, so the strict
// comparison settles on the start.
int Entry::nearest_boundary(int x) {
    int a = x + scroll_x - text_origin_x();
    int best = 0;
    int best_distance = std::abs(a);
    const std::vector<int> xs = prefix_widths(widget_style(*this).font, text);
    for (int i = 1; i <= text_length(text); ++i) {
        int d = std::abs(x_at(xs, i) - a);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// Scrolls by the least amount that shows the caret: with a 184 pixel strip, a caret at 250 moves
// scroll_x from 0 to 66. The left test comes second because in a box with no room the first
// overshoots the caret.
void Entry::scroll_to_caret() {
    int strip = rounded_look_active() ? width() - 2 * control_inset() : width() - 2 * plain_text_pad;
    int cx = x_of(caret);
    if (cx - scroll_x > strip) scroll_x = cx - strip;
    if (cx < scroll_x) scroll_x = cx;
    if (scroll_x < 0) scroll_x = 0;
}

void Entry::delete_selection() {
    int lo = std::min(caret, anchor);
    int hi = std::max(caret, anchor);
    text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
    caret = anchor = lo;
}

// Does not call on_changed, so a handler may call set_text without re-entering itself.
void Entry::set_text(const std::string& s) {
    std::string filtered;
    filtered.reserve(s.size());
    for (char c : s) {
        if (digits_only && (c < '0' || c > '9')) continue;
        filtered += apply_case(case_mode, c);
    }
    // The bound comes after the filter, so dropped characters use no room: digits_only with
    // max_length 3 turns "a12b34" into "1234", then "123".
    if (max_length > 0 && text_length(filtered) > max_length) filtered.resize(static_cast<size_t>(max_length));
    text = filtered;
    caret = anchor = text_length(text);
    scroll_x = 0;
    scroll_to_caret();
}

bool Entry::press(int x, int y, unsigned int button) {
    if (!visible) return false;
    if (!hit_test(*this, x, y)) return false;
    if (!sensitive || button != activating_button) return false;
    has_focus = true;
    caret_on = true;
    int k = nearest_boundary(x);
    caret = anchor = k;
    if (select_all_on_click) {
        anchor = 0;
        caret = text_length(text);
    }
    dragging = true;
    scroll_to_caret();
    return true;
}

// Only caret follows the pointer; anchor stays where press put it. Beyond an edge, each call
// scrolls, which lets the next one reach further.
bool Entry::drag_to(int x) {
    if (!dragging) return false;
    caret = nearest_boundary(x);
    scroll_to_caret();
    return true;
}

bool Entry::end_drag(unsigned int button) {
    if (button != activating_button || !dragging) return false;
    dragging = false;
    return true;
}

// True means the key was consumed, even if nothing changed, as with BackSpace at the start.
// Movement keys come before the editable test, so a read-only entry can still be navigated.
bool Entry::key(unsigned long keysym, const char* bytes) {
    if (!has_focus || !sensitive) return false;
    caret_on = true;
    int length = text_length(text);
    bool selection = caret != anchor;
    switch (keysym) {
    case XK_Return:
    case XK_KP_Enter:
        if (on_activate) on_activate();
        return true;
    case XK_Left:
        // A selection collapses to the matching end instead of stepping: caret 2 and anchor 5 go
        // to 2 on Left, to 5 on Right.
        if (selection) caret = std::min(caret, anchor);
        else if (caret > 0) --caret;
        anchor = caret;
        scroll_to_caret();
        return true;
    case XK_Right:
        if (selection) caret = std::max(caret, anchor);
        else if (caret < length) ++caret;
        anchor = caret;
        scroll_to_caret();
        return true;
    case XK_Home:
        caret = anchor = 0;
        scroll_to_caret();
        return true;
    case XK_End:
        caret = anchor = length;
        scroll_to_caret();
        return true;
    default:
        break;
    }
    if (!editable) return false;
    if (keysym == XK_BackSpace) {
        if (selection) {
            delete_selection();
        } else {
            if (caret <= 0) return true;
            text.erase(static_cast<size_t>(caret - 1), 1);
            caret = anchor = caret - 1;
        }
    } else if (keysym == XK_Delete) {
        if (selection) {
            delete_selection();
        } else {
            if (caret >= length) return true;
            text.erase(static_cast<size_t>(caret), 1);
            anchor = caret;
        }
    } else {
        if (!bytes || !is_printable(bytes[0])) return false;
        // The selection goes first, so its bytes free room under max_length before the typed ones
        // are counted.
        if (selection) delete_selection();
        for (const char* p = bytes; *p; ++p) {
            if (!is_printable(*p)) continue;
            if (digits_only && (*p < '0' || *p > '9')) continue;
            char c = apply_case(case_mode, *p);
            // At or over the bound (max_length may have been lowered after the text was set): stop.
            if (max_length > 0 && text_length(text) >= max_length) break;
            text.insert(static_cast<size_t>(caret), 1, c);
            ++caret;
        }
        anchor = caret;
    }
    scroll_to_caret();
    if (on_changed) on_changed();
    return true;
}

// Paints back to front: box, selection, characters, caret. One set of prefix widths serves them
// all, so highlight, glyphs and caret share the same boundaries.
void Entry::draw(Drawable target) {
    if (!visible) return;
    Style s = widget_style(*this);
    draw_control_box(*this, target, s, sensitive ? background_rgb : insensitive_background_rgb, focus_frame_rgb);
    int ox = text_origin_x();
    const std::vector<int> xs = prefix_widths(s.font, text);
    if (caret != anchor && (has_focus || !hide_selection_unfocused)) {
        int lo = std::min(caret, anchor);
        int hi = std::max(caret, anchor);
        XSetForeground(display, gc, widget_pixel(*this, selection_rgb));
        frame_fill_rectangle(display, target, gc, ox + x_at(xs, lo) - scroll_x, top + selection_inset,
                             size_or_zero(x_at(xs, hi) - x_at(xs, lo)),
                             size_or_zero(height() - 2 * selection_inset));
    }
    // Centres the font's height: height 34, ascent 12 and descent 4 put the baseline at top + 21,
    // with 9 pixels free above and below.
    int baseline = s.font ? top + (height() + s.font->ascent - s.font->descent) / 2 : 0;
    if (!text.empty()) {
        unsigned long pixel = sensitive ? s.text_pixel : widget_pixel(*this, insensitive_text_rgb);
        if (s.font) {
            XSetFont(display, gc, s.font->fid);
            XSetForeground(display, gc, pixel);
        }
        // Each star is drawn where the real character would stand, so caret and selection
        // positions hold for masked text too.
        bool hide = masked && !reveal;
        // Character by character (a UTF-8 sequence is one), each where the prefix widths put it.
        for (int i = 0, n = 1; i < text_length(text); i += n) {
            n = static_cast<int>(utf8_char(text.data() + i, text.size() - static_cast<size_t>(i)).length);
            int sx = ox + x_at(xs, i) - scroll_x;
            int cw = x_at(xs, i + n) - x_at(xs, i);
            // Partly visible characters are drawn whole; only those wholly in the margins are skipped.
            if (!(left + glyph_margin < sx + cw && sx < right - glyph_margin)) continue;
            if (!s.font) continue;
            const char mask = '*';
            if (hide) frame_draw_string(display, target, gc, s.font, sx, baseline, &mask, 1);
            else frame_draw_string(display, target, gc, s.font, sx, baseline, text.data() + i, n);
        }
    } else if (s.font && !placeholder.empty()) {
        XSetFont(display, gc, s.font->fid);
        XSetForeground(display, gc, widget_pixel(*this, placeholder_rgb));
        frame_draw_string(display, target, gc, s.font, ox, baseline, placeholder.data(),
                          static_cast<int>(placeholder.size()));
    }
    if (has_focus && sensitive && caret_on) {
        int cx = ox + x_at(xs, caret) - scroll_x;
        XSetForeground(display, gc, widget_pixel(*this, caret_rgb));
        frame_draw_line(display, target, gc, cx, top + caret_inset, cx, bottom - caret_inset);
    }
    XFlush(display);
}
