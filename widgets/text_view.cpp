/*
 * Shows and edits multi-line text through three pieces of state: text, the caret as a byte offset,
 * and top_line as an index into the rows that layout returns. Rows are not stored: drawing, clicks
 * and scrolling each ask layout again, so spans must not be kept across an edit. Caret movement
 * and insertion are followed by ensure_caret_visible, which makes top_line follow the caret. The
 * paging keys move top_line alone and leave the caret behind.
 */
#include "widgets/text_view.h"

#include <algorithm>
#include <cstdlib>

#include <X11/keysym.h>

#include "draw/look.h"
#include "draw/frame_record.h"
#include "draw/primitives.h"
#include "draw/utf8_text.h"

static constexpr int fontless_line_height = 16;
static constexpr int line_gap = 4;
static constexpr int fontless_ascent = 11;
// Room kept free beside the text so that the caret at a line's end stays inside the frame.
static constexpr int wrap_slack = 4;
// At or below this many pixels of text room the view stops wrapping instead of breaking byte by byte.
static constexpr int narrow_width = 10;
static constexpr unsigned int activating_button = 1;
// Larger than any on-screen distance, so the first candidate always wins.
static constexpr int far_distance = 1 << 30;

TextView::TextView() {
    init_widget(*this, "GtkTextView");
    background_rgb = theme_color(slot_background, Rgb{0xff, 0xff, 0xff});
    insensitive_background_rgb = theme_color(slot_surface, Rgb{0xeb, 0xeb, 0xeb});
    focus_frame_rgb = theme_color(slot_accent, Rgb{0x3c, 0x78, 0xc8});
    insensitive_text_rgb = theme_color(slot_muted, Rgb{0x8c, 0x8c, 0x8c});
    caret_rgb = theme_color(slot_foreground, Rgb{0x14, 0x14, 0x14});
}

static int text_length(const std::string& text) { return static_cast<int>(text.size()); }

// The span must come from a layout of this same text: substr throws when start lies past the end.
static std::string line_bytes(const std::string& text, const LineSpan& span) {
    return text.substr(static_cast<size_t>(span.start), static_cast<size_t>(span.length));
}

int TextView::inner_margin() const {
    if (rounded_look_active()) return std::max(margin, control_inset());
    return margin;
}

int TextView::line_height(const Style& style) const {
    return style.font ? style.font->ascent + style.font->descent + line_gap : fontless_line_height;
}

static int character_length(const std::string& text, int at) {
    return static_cast<int>(utf8_char(text.data() + at, text.size() - static_cast<size_t>(at)).length);
}

// The first `length` bytes from pos cut back to whole characters, but at least the first character.
static int whole_characters(const std::string& text, int pos, int length) {
    int kept = 0;
    for (int at = pos; at < pos + length;) {
        const int n = character_length(text, at);
        if (at + n > pos + length) break;
        at += n;
        kept = at - pos;
    }
    return kept > 0 ? kept : character_length(text, pos);
}

// Length of the first line of text[pos, pos + n) that fits avail: up to the last space that fits, else as
// many whole characters as fit, but always at least one. xs holds the prefix widths of the whole text, so the width of
// text[pos, pos + i) is xs[pos + i] - xs[pos].
static int break_length(const std::vector<int>& xs, const std::string& text, int pos, int n, int avail) {
    int fit = 0;
    int sp = 0;
    int i = 1;
    const int base = xs[static_cast<size_t>(pos)];
    // With 10 pixels a character and avail 60, "ab cd ef" stops at i = 7 with sp = 6, so the line
    // is "ab cd " with its trailing space. Eight letters without a space stop there too and give
    // fit = 6.
    for (; i <= n; ++i) {
        if (xs[static_cast<size_t>(pos + i)] - base > avail) break;
        if (text[static_cast<size_t>(pos + i - 1)] == ' ') sp = i;
    }
    // Even when the first character is too wide the result is positive, which is what lets the
    // loop in layout advance.
    fit = std::max(1, i - 1);
    return sp > 0 ? sp : whole_characters(text, pos, fit);
}

// Splits at newlines, then wraps each paragraph. The newline byte belongs to no span: "ab\n\ncd"
// gives {0,2}, {3,0}, {4,2}, and text ending in a newline gets an empty last row for the caret.
// Within a wrapped paragraph each span starts where the one before ends.
std::vector<LineSpan> TextView::layout() {
    Style style = widget_style(*this);
    int avail = width() - 2 * inner_margin() - wrap_slack;
    bool narrow = avail <= narrow_width;
    std::vector<LineSpan> lines;
    int length = text_length(text);
    // Measured once: every piece of a paragraph is then a difference of two prefixes.
    std::vector<int> xs;
    if (wrap && !narrow) xs = prefix_widths(style.font, text);
    int pos = 0;
    for (;;) {
        size_t nl = text.find('\n', static_cast<size_t>(pos));
        int end = nl == std::string::npos ? length : static_cast<int>(nl);
        if (!wrap || narrow) {
            lines.push_back({pos, end - pos});
        } else if (pos == end) {
            lines.push_back({pos, 0});
        } else {
            while (pos < end) {
                int n = end - pos;
                if (xs[static_cast<size_t>(end)] - xs[static_cast<size_t>(pos)] <= avail) {
                    lines.push_back({pos, n});
                    break;
                }
                int len = break_length(xs, text, pos, n, avail);
                lines.push_back({pos, len});
                pos += len;
            }
        }
        if (nl == std::string::npos) break;
        pos = end + 1;
    }
    if (lines.empty()) lines.push_back({0, 0});
    return lines;
}

// Counts whole rows only: height 120, margin 6 and 20 pixel rows give 108 / 20 = 5. The floor of
// one keeps paging and scrolling working in a tiny box.
int TextView::visible_line_count() {
    Style style = widget_style(*this);
    return std::max(1, (height() - 2 * inner_margin()) / line_height(style));
}

// Each row is aligned by its own width, so press and draw must both pass the row's exact bytes for
// clicks to match what is shown.
int TextView::line_origin_x(const Style& style, const std::string& line) {
    int m = inner_margin();
    if (align == align_left) return left + m;
    int free = width() - 2 * m - text_width(style.font, line);
    if (free <= 0) return left + m;
    return align == align_centre ? left + m + free / 2 : left + m + free;
}

// At a soft wrap the caret fits two rows and the first match wins: with {0,6} and {6,2}, caret 6
// belongs to the end of row 0.
int TextView::caret_line(const std::vector<LineSpan>& lines) const {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].start <= caret && caret <= lines[i].start + lines[i].length) return static_cast<int>(i);
    }
    return static_cast<int>(lines.size()) - 1;
}

// Moves top_line as little as possible: with 5 visible rows from 0, a caret in row 7 sets top_line
// to 3, which shows rows 3 to 7.
void TextView::ensure_caret_visible() {
    int r = caret_line(layout());
    if (top_line > r) top_line = r;
    int v = visible_line_count();
    if (r >= top_line + v) top_line = r - v + 1;
}

// Caret and top_line go back to 0 because the old values could lie beyond the new text. on_changed
// is not called.
void TextView::set_text(const std::string& s) {
    text = s;
    if (max_length > 0 && text_length(text) > max_length) text.resize(static_cast<size_t>(max_length));
    caret = 0;
    top_line = 0;
}

bool TextView::press(int x, int y, unsigned int button) {
    if (!visible) return false;
    if (!hit_test(*this, x, y)) return false;
    if (!sensitive || button != activating_button) return false;
    has_focus = true;
    caret_on = true;
    Style style = widget_style(*this);
    std::vector<LineSpan> lines = layout();
    // With margin 6 and 20 pixel rows, a click 50 pixels below top gives (50 - 6) / 20 = 2 rows
    // under top_line. Clicks below the text are then held to the last row, which exists because
    // layout returns at least one.
    int row = (y - top - inner_margin()) / line_height(style) + top_line;
    row = std::min(row, static_cast<int>(lines.size()) - 1);
    if (row < 0) row = 0;
    const LineSpan& span = lines[static_cast<size_t>(row)];
    std::string bytes = line_bytes(text, span);
    int ox = line_origin_x(style, bytes);
    int best = 0;
    int best_distance = far_distance;
    const std::vector<int> xs = prefix_widths(style.font, bytes);
    for (int c = 0; c <= span.length; ++c) {
        // The test below is strict, so offsets inside a multi-byte character, which share the
        // width of its start, leave the caret at that start.
        int d = std::abs(xs[static_cast<size_t>(c)] + ox - x);
        if (d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    caret = span.start + best;
    return true;
}

// Start of the paragraph holding pos: just after the last newline before it.
static int paragraph_start(const std::string& text, int pos) {
    if (pos <= 0) return 0;
    // Searching from pos - 1 leaves out a newline at pos itself: in "ab\ncd", pos 2 gives 0 and
    // pos 3 gives 3.
    size_t nl = text.rfind('\n', static_cast<size_t>(pos - 1));
    return nl == std::string::npos ? 0 : static_cast<int>(nl) + 1;
}

// End of the paragraph holding pos: the next newline at or after it, or the end of the text.
static int paragraph_end(const std::string& text, int pos) {
    size_t nl = text.find('\n', static_cast<size_t>(pos));
    return nl == std::string::npos ? text_length(text) : static_cast<int>(nl);
}

// Where the character before pos starts.
static int previous_character(const std::string& text, int pos) {
    // pos must be above 0, or the subtraction wraps to a huge index.
    return static_cast<int>(character_start(text, static_cast<size_t>(pos - 1)));
}

// Moves the caret to paragraph `delta` away, keeping its byte column; false when there is no such paragraph.
static bool move_paragraph(const std::string& text, int& caret, int delta) {
    int start = paragraph_start(text, caret);
    int col = caret - start;
    int k = static_cast<int>(std::count(text.begin(), text.begin() + caret, '\n'));
    int total = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    int target = k + delta;
    if (target < 0 || target > total) return false;
    int target_start = 0;
    for (int seen = 0; seen < target; ++seen) target_start = paragraph_end(text, target_start) + 1;
    // A short target paragraph clips the column: in "abcd\nef", Down from 3 aims at 5 + 3 = 8 and
    // stops at 7. The column is not remembered, so Up then leads to 2.
    caret = std::min(target_start + col, paragraph_end(text, target_start));
    return true;
}

// Inserting is refused once the text holds max_length bytes (or more, if the bound was lowered later).
static bool at_max_length(const std::string& text, int max_length) {
    return max_length > 0 && text_length(text) >= max_length;
}

bool TextView::key(unsigned long keysym, const char* bytes) {
    if (!has_focus || !sensitive) return false;
    caret_on = true;
    int length = text_length(text);
    switch (keysym) {
    case XK_Left:
        if (caret > 0) caret = previous_character(text, caret);
        ensure_caret_visible();
        return true;
    case XK_Right:
        if (caret < length) caret += character_length(text, caret);
        ensure_caret_visible();
        return true;
    case XK_Home:
        caret = paragraph_start(text, caret);
        ensure_caret_visible();
        return true;
    case XK_End:
        caret = paragraph_end(text, caret);
        ensure_caret_visible();
        return true;
    // Up and Down go by paragraph, not by wrapped row, and count as handled even where there is
    // nowhere to go.
    case XK_Up:
        if (caret == 0 || !move_paragraph(text, caret, -1)) return true;
        ensure_caret_visible();
        return true;
    case XK_Down:
        if (!move_paragraph(text, caret, +1)) return true;
        ensure_caret_visible();
        return true;
    case XK_Page_Up:
        // Paging leaves the caret alone; draw omits it while its row is outside the window.
        top_line = std::max(0, top_line - visible_line_count());
        return true;
    case XK_Page_Down: {
        int v = visible_line_count();
        int count = static_cast<int>(layout().size());
        // The last page stays full: 12 rows with 5 visible cap top_line at 7.
        top_line = std::min(top_line + v, std::max(0, count - v));
        return true;
    }
    default:
        break;
    }
    if (!editable) return false;
    switch (keysym) {
    case XK_Return:
    case XK_KP_Enter:
        // A refused Return goes back to the caller as unhandled, while one that meets a full text
        // is consumed.
        if (!accepts_return) return false;
        if (at_max_length(text, max_length)) return true;
        text.insert(static_cast<size_t>(caret), 1, '\n');
        ++caret;
        break;
    case XK_BackSpace:
        if (caret <= 0) return true;
        text.erase(static_cast<size_t>(caret - 1), 1);
        --caret;
        break;
    case XK_Delete:
        if (caret >= length) return true;
        text.erase(static_cast<size_t>(caret), 1);
        if (on_changed) on_changed();
        return true;
    case XK_Tab:
        if (!accepts_tab) return false;
        if (at_max_length(text, max_length)) return true;
        text.insert(static_cast<size_t>(caret), 1, '\t');
        ++caret;
        break;
    default:
        if (!bytes || !is_printable(bytes[0])) return false;
        for (const char* p = bytes; *p; ++p) {
            if (!is_printable(*p)) continue;
            if (at_max_length(text, max_length)) break;
            text.insert(static_cast<size_t>(caret), 1, *p);
            ++caret;
        }
        break;
    }
    ensure_caret_visible();
    // Runs after caret and top_line are settled, so a handler sees them in agreement with the
    // text.
    if (on_changed) on_changed();
    return true;
}

void TextView::draw(Drawable target) {
    if (!visible) return;
    Style s = widget_style(*this);
    draw_control_box(*this, target, s, sensitive ? background_rgb : insensitive_background_rgb, focus_frame_rgb);
    std::vector<LineSpan> lines = layout();
    int lh = line_height(s);
    int v = visible_line_count();
    int m = inner_margin();
    int asc = s.font ? s.font->ascent : fontless_ascent;
    int count = static_cast<int>(lines.size());
    unsigned long text_pixel = sensitive ? s.text_pixel : widget_pixel(*this, insensitive_text_rgb);
    for (int i = 0; i < v && top_line + i < count; ++i) {
        if (top_line + i < 0) continue;
        std::string line = line_bytes(text, lines[static_cast<size_t>(top_line + i)]);
        if (s.font && !line.empty()) {
            XSetFont(display, gc, s.font->fid);
            XSetForeground(display, gc, text_pixel);
            frame_draw_string(display, target, gc, s.font, line_origin_x(s, line), top + m + i * lh + asc,
                              line.data(), static_cast<int>(line.size()));
        }
    }
    if (cursor_visible && has_focus && sensitive && caret_on) {
        int r = caret_line(lines);
        int d = r - top_line;
        if (d >= 0 && d < v) {
            const LineSpan& span = lines[static_cast<size_t>(r)];
            std::string line = line_bytes(text, span);
            // caret_line falls back to the last row when no span holds the caret; the clamp keeps
            // the offset inside that row's bytes.
            int into = std::clamp(caret - span.start, 0, span.length);
            int cx = line_origin_x(s, line) + text_width(s.font, line.substr(0, static_cast<size_t>(into)));
            int y = top + m + d * lh;
            XSetForeground(display, gc, widget_pixel(*this, caret_rgb));
            frame_draw_line(display, target, gc, cx, y + 1, cx, y + lh - 3);
        }
    }
    XFlush(display);
}
