// The single-line entry fed random presses, drags, releases, keys and set_text calls without an X server:
// with no style registry every byte is 8 pixels wide and draw() is never called. After every operation
// the caret and anchor lie within the text, scrolling keeps the caret in the strip, the input filters and
// max_length hold, a refused event changes nothing, only edits by key report a change and only Return activates.
#include <string>

#include "fuzz/fuzz_support.h"
#include "widgets/entry.h"

namespace {

constexpr int max_ops = 200;
constexpr int plain_strip_inset = 16;  // 8-pixel text padding on both sides without the rounded look

struct Snapshot {
    std::string text;
    int caret, anchor, scroll_x;
    bool has_focus, dragging;
    explicit Snapshot(const Entry& e)
        : text(e.text), caret(e.caret), anchor(e.anchor), scroll_x(e.scroll_x), has_focus(e.has_focus),
          dragging(e.dragging) {}
    bool operator==(const Snapshot&) const = default;
};

void check_filters(const Entry& e) {
    for (char c : e.text) {
        if (e.digits_only) FUZZ_CHECK(c >= '0' && c <= '9');
        if (e.case_mode == case_upper) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
        if (e.case_mode == case_lower) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    }
    if (e.max_length > 0) FUZZ_CHECK(static_cast<int>(e.text.size()) <= e.max_length);
}

void check_caret_in_strip(Entry& e) {
    int strip = e.width() - plain_strip_inset;
    if (strip < 0) return;
    int cx = e.x_of(e.caret);
    FUZZ_CHECK(e.scroll_x <= cx && cx <= e.scroll_x + strip);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in{data, size};
    Entry e;
    e.left = in.range(0, 100);
    e.top = in.range(0, 100);
    e.right = e.left + in.range(0, 400);
    e.bottom = e.top + in.range(0, 60);
    e.max_length = in.range(-2, 30);
    e.case_mode = static_cast<CaseMode>(in.range(0, 3));
    e.align = static_cast<TextAlign>(in.range(-1, 2));
    uint8_t flags = in.byte();
    e.editable = !(flags & 1);
    e.digits_only = flags & 2;
    e.select_all_on_click = flags & 4;
    e.sensitive = !(flags & 8);
    e.visible = !(flags & 16);
    e.masked = flags & 32;
    int changed = 0, activated = 0;
    e.on_changed = [&] { ++changed; };
    e.on_activate = [&] { ++activated; };

    for (int op = 0; op < max_ops && !in.done(); ++op) {
        Snapshot before(e);
        int changed_before = changed, activated_before = activated;
        bool scrolled = false;
        switch (in.byte() % 7) {
        case 0: {
            int x = in.range(-50, 500), y = in.range(-10, 200);
            unsigned button = static_cast<unsigned>(in.range(1, 3));
            bool consumed = e.press(x, y, button);
            if (!consumed) FUZZ_CHECK(Snapshot(e) == before);
            scrolled = consumed;
            break;
        }
        case 1: {
            bool consumed = e.drag_to(in.range(-200, 800));
            FUZZ_CHECK(consumed == before.dragging);
            FUZZ_CHECK(e.text == before.text && e.anchor == before.anchor);
            scrolled = consumed;
            break;
        }
        case 2: e.end_drag(static_cast<unsigned>(in.range(1, 3))); break;
        case 3:
        case 4: {
            bool special = in.byte() & 1;
            unsigned long keysym = special ? fuzz_keysyms[in.range(0, fuzz_keysym_count - 1)] : in.byte();
            std::string bytes = in.bytes(8);
            bool consumed = e.key(keysym, bytes.c_str());
            if (!consumed) FUZZ_CHECK(e.text == before.text && e.caret == before.caret && e.anchor == before.anchor);
            if (!e.editable) FUZZ_CHECK(e.text == before.text);
            if (changed != changed_before) FUZZ_CHECK(consumed && e.editable && changed == changed_before + 1);
            bool activation = keysym == 0xff0d || keysym == 0xff8d;
            if (activated != activated_before) FUZZ_CHECK(consumed && activation && activated == activated_before + 1);
            if (consumed && activation) FUZZ_CHECK(activated == activated_before + 1);
            bool caret_key = keysym == 0xff51 || keysym == 0xff53 || keysym == 0xff50 || keysym == 0xff57;
            // BackSpace at the start and Delete at the end are consumed without scrolling.
            scrolled = consumed && !activation && (caret_key || e.text != before.text || e.caret != before.caret);
            break;
        }
        case 5: e.set_text(in.bytes(40)); scrolled = true; break;
        case 6: e.delete_selection(); FUZZ_CHECK(e.caret == e.anchor); break;
        }
        int length = static_cast<int>(e.text.size());
        FUZZ_CHECK(0 <= e.caret && e.caret <= length);
        FUZZ_CHECK(0 <= e.anchor && e.anchor <= length);
        FUZZ_CHECK(e.scroll_x >= 0);
        check_filters(e);
        if (scrolled) check_caret_in_strip(e);
        if (changed != changed_before) FUZZ_CHECK(before.has_focus);
    }
    return 0;
}
