// The text view fed random presses, keys and set_text calls without an X server: with no style registry
// every byte is 8 pixels wide and lines are 16 pixels high, and draw() is never called. After every
// operation the caret lies within the text, the layout covers the text in order with lines that fit,
// top_line stays inside the layout wherever the caret was brought into view, max_length holds, and a
// refused event changes nothing.
#include <string>
#include <vector>

#include "draw/utf8_text.h"
#include "fuzz/fuzz_support.h"
#include "widgets/text_view.h"

namespace {

constexpr int max_ops = 200;
constexpr int fontless_byte_width = 8;
constexpr int layout_slack = 4;   // pixels kept free at the right besides the two margins
constexpr int narrow_width = 10;  // at or below this many pixels paragraphs are not wrapped

void check_layout(TextView& v) {
    std::vector<LineSpan> lines = v.layout();
    FUZZ_CHECK(!lines.empty());
    const std::string& text = v.text;
    int avail = v.width() - 2 * v.inner_margin() - layout_slack;
    bool wrapping = v.wrap && avail > narrow_width;
    int expected_start = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const LineSpan& line = lines[i];
        FUZZ_CHECK(line.length >= 0 && line.start == expected_start);
        int end = line.start + line.length;
        FUZZ_CHECK(end <= static_cast<int>(text.size()));
        for (int k = line.start; k < end; ++k) FUZZ_CHECK(text[static_cast<size_t>(k)] != '\n');
        // A line that does not fit holds one character, which may be several bytes.
        if (wrapping) {
            const size_t first = utf8_char(text.data() + line.start, text.size() - static_cast<size_t>(line.start)).length;
            FUZZ_CHECK(line.length * fontless_byte_width <= avail || line.length == static_cast<int>(first));
        }
        // The next line starts after the newline that ended this paragraph, or right here after a break.
        expected_start = end < static_cast<int>(text.size()) && text[static_cast<size_t>(end)] == '\n' ? end + 1 : end;
        if (!wrapping && i + 1 < lines.size()) FUZZ_CHECK(expected_start == end + 1);
    }
    FUZZ_CHECK(lines.back().start + lines.back().length == static_cast<int>(text.size()));
}

bool caret_in_view(TextView& v) {
    std::vector<LineSpan> lines = v.layout();
    int r = v.caret_line(lines);
    return v.top_line <= r && r < v.top_line + v.visible_line_count();
}

bool is_caret_key(unsigned long keysym) {
    return keysym == 0xff51 || keysym == 0xff53 || keysym == 0xff50 || keysym == 0xff57;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in{data, size};
    TextView v;
    v.left = in.range(0, 50);
    v.top = in.range(0, 50);
    v.right = v.left + in.range(0, 400);
    v.bottom = v.top + in.range(0, 200);
    v.margin = in.range(-2, 20);
    v.max_length = in.range(-2, 60);
    v.align = static_cast<TextAlign>(in.range(-1, 2));
    uint8_t flags = in.byte();
    v.wrap = !(flags & 1);
    v.editable = !(flags & 2);
    v.accepts_tab = !(flags & 4);
    v.accepts_return = !(flags & 8);
    v.sensitive = !(flags & 16);
    v.visible = !(flags & 32);
    int changed = 0;
    v.on_changed = [&] { ++changed; };

    for (int op = 0; op < max_ops && !in.done(); ++op) {
        std::string text_before = v.text;
        int caret_before = v.caret, top_before = v.top_line, changed_before = changed;
        bool focus_before = v.has_focus;
        bool must_show_caret = false;
        switch (in.byte() % 4) {
        case 0: {
            int x = in.range(-20, 500), y = in.range(-20, 300);
            bool consumed = v.press(x, y, static_cast<unsigned>(in.range(1, 3)));
            if (!consumed) FUZZ_CHECK(v.caret == caret_before && v.has_focus == focus_before);
            FUZZ_CHECK(v.top_line == top_before && v.text == text_before);
            break;
        }
        case 1:
        case 2: {
            bool special = in.byte() % 4 != 0;
            unsigned long keysym = special ? fuzz_keysyms[in.range(0, fuzz_keysym_count - 1)] : in.byte();
            std::string bytes = in.bytes(6);
            bool consumed = v.key(keysym, bytes.c_str());
            if (!consumed) FUZZ_CHECK(v.text == text_before && v.caret == caret_before && v.top_line == top_before);
            if (!v.editable) FUZZ_CHECK(v.text == text_before);
            if (changed != changed_before) FUZZ_CHECK(consumed && v.editable && changed == changed_before + 1);
            if (v.max_length > 0 && v.text.size() > text_before.size())
                FUZZ_CHECK(static_cast<int>(v.text.size()) <= v.max_length);
            // Delete and paging leave top_line alone; every other caret move or edit brings the caret into view.
            bool leaves_view = keysym == 0xffff || keysym == 0xff55 || keysym == 0xff56;
            must_show_caret = consumed && !leaves_view &&
                              (is_caret_key(keysym) || v.text != text_before || v.caret != caret_before);
            break;
        }
        case 3:
            v.set_text(in.bytes(120));
            FUZZ_CHECK(v.caret == 0 && v.top_line == 0);
            if (v.max_length > 0) FUZZ_CHECK(static_cast<int>(v.text.size()) <= v.max_length);
            break;
        }
        FUZZ_CHECK(0 <= v.caret && v.caret <= static_cast<int>(v.text.size()));
        FUZZ_CHECK(v.top_line >= 0);
        FUZZ_CHECK(v.visible_line_count() >= 1);
        check_layout(v);
        if (must_show_caret) {
            FUZZ_CHECK(caret_in_view(v));
            FUZZ_CHECK(v.top_line < static_cast<int>(v.layout().size()));
        }
    }
    return 0;
}
