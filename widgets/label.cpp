/*
 * Paints static text: draw asks layout_lines for the strings to show, then places them as a block
 * by yalign and each line by xalign. The lines depend on the font and the label's width, so they
 * are worked out again at each draw rather than stored. A highlighted byte range is painted under
 * the text when there is a single line.
 */
#include "widgets/label.h"

#include <algorithm>
#include <cmath>

#include "draw/frame_record.h"
#include "draw/primitives.h"

// Lines without a font still need a height so that yalign places them sensibly.
static constexpr int fontless_line_height = 14;
static constexpr int line_gap = 2;

Label::Label(const std::string& caption, int top_edge, int width_px) {
    init_widget(*this, "GtkLabel");
    text = caption;
    left = label_left;
    top = top_edge;
    right = label_left + width_px;
    bottom = top_edge + label_height;
    insensitive_text_rgb = theme_color(slot_muted, Rgb{0x8c, 0x8c, 0x8c});
    selection_rgb = theme_color(slot_surface, Rgb{0xa0, 0xbe, 0xe6});
}

// "&&" is a literal ampersand; any other '&' marks a mnemonic and is dropped.
static std::string strip_mnemonics(const std::string& text) {
    // "Save && E&xit" gives "Save & Exit"; a lone '&' at the very end is dropped too.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        }
    }
    return out;
}

// Fills each line with as many words as fit and returns at least one line, even for empty text. At
// 10 pixels a character and 50 available, "aa bb cc" gives "aa bb" (exactly 50) and "cc".
std::vector<std::string> Label::layout_lines(const Style& style) const {
    std::string source = use_mnemonic ? strip_mnemonics(text) : text;
    if (!wrap) return {source};
    int available = width() - 2 * label_inset(style);
    std::vector<std::string> lines;
    std::string line;
    size_t pos = 0;
    for (;;) {
        size_t space = source.find(' ', pos);
        std::string word = source.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
        if (line.empty()) {
            // A word wider than the label is never broken: it overflows on its own line.
            line = word;
        } else {
            std::string candidate = line + " " + word;
            if (text_width(style.font, candidate) <= available) {
                line = candidate;
            } else {
                lines.push_back(line);
                line = word;
            }
        }
        if (space == std::string::npos) break;
        pos = space + 1;
    }
    lines.push_back(line);
    return lines;
}

void Label::draw(Drawable target) {
    if (!visible) return;
    Style style = widget_style(*this);
    if (!sensitive) style = with_color(*this, style, StyleRole::text, insensitive_text_rgb);
    std::vector<std::string> lines = layout_lines(style);
    int n = static_cast<int>(lines.size());
    int lh = style.font ? style.font->ascent + style.font->descent + line_gap : fontless_line_height;
    // yalign shares out the spare height: height 22, one line of 18 pixels and yalign 0.5 give top
    // + 2.
    int y0 = top + static_cast<int>(std::trunc((height() - n * lh) * yalign));
    int pad = label_inset(style);
    for (int i = 0; i < n; ++i) {
        int y = y0 + i * lh;
        // A line that would cross the bottom edge is left out whole, and those after it lie lower
        // still.
        if (y + lh > bottom) break;
        const std::string& line = lines[i];
        int w = text_width(style.font, line);
        // The max pins text too wide for the label to its left inset, so its beginning stays in
        // view whatever xalign is.
        int x = std::max(left + pad, left + pad + static_cast<int>(std::trunc((width() - 2 * pad - w) * xalign)));
        if (selectable && selection_start >= 0 && selection_start < selection_end && n == 1) {
            // Offsets index the stored text; a start past its end highlights nothing rather than faulting.
            size_t length = text.size();
            size_t start = std::min(static_cast<size_t>(selection_start), length);
            size_t count = static_cast<size_t>(selection_end - selection_start);
            std::string prefix = text.substr(0, start);
            std::string part = text.substr(start, count);
            // Filled before the string is drawn, so the glyphs land on top of the highlight.
            XSetForeground(display, gc, widget_pixel(*this, selection_rgb));
            frame_fill_rectangle(display, target, gc, x + text_width(style.font, prefix), y + 1,
                                 size_or_zero(text_width(style.font, part)), size_or_zero(lh - 2));
        }
        if (style.font && !line.empty()) {
            XSetFont(display, gc, style.font->fid);
            XSetForeground(display, gc, style.text_pixel);
            frame_draw_string(display, target, gc, style.font, x, y + style.font->ascent, line.data(),
                              static_cast<int>(line.size()));
        }
    }
    XFlush(display);
}

void Label::set_text(const std::string& s) {
    text = s;
    // The offsets referred to the old text, so they return to -1, which draw takes as no
    // selection.
    selection_start = -1;
    selection_end = -1;
}
