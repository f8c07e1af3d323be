// The event loop's offers: which widget sees an event, what one consumed event costs, the entry's focus
// rectangle, the close message, and queued pointer motion taken along in one redraw.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "gui/gui_state.h"
#include "gui/main_window.h"
#include "support/in_process.h"

namespace {

class EventLoopTest : public InProcessGui {
  protected:
    void SetUp() override {
        InProcessGui::SetUp();
        if (!gui.display) return;
        gui.focused_entry = nullptr;
        widgets.path_entry->set_text("");
        widgets.path_entry->dragging = false;
    }

    // Handles one synthetic event and returns how many redraws it cost.
    long redraws_for(XEvent event) {
        const long before = redraw_count;
        EXPECT_FALSE(handle_event(event));
        return redraw_count - before;
    }

    void send_motion(int x) {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.window = gui.main_window;
        e.xmotion.x = x;
        e.xmotion.y = 28;
        XSendEvent(gui.display, gui.main_window, False, PointerMotionMask, &e);
    }

    void send_release(int x) {
        XEvent e = button_event(ButtonRelease, x, 28);
        XSendEvent(gui.display, gui.main_window, False, ButtonReleaseMask, &e);
    }

    XEvent next_event() {
        XEvent e;
        XNextEvent(gui.display, &e);
        return e;
    }
};

// The loop's handler takes the event by reference, as XLookupString wants it; tests pass temporaries.
bool handle(XEvent event) { return handle_event(event); }

struct EntryState {
    int caret, anchor, scroll_x;
    bool dragging;
    bool operator==(const EntryState&) const = default;
};
EntryState state_of(const Entry& e) { return {e.caret, e.anchor, e.scroll_x, e.dragging}; }

}  // namespace

TEST_F(EventLoopTest, ConsumedEventsCostOneRedrawOthersNone) {
    EXPECT_EQ(redraws_for(button_event(ButtonPress, 400, 100)), 0) << "empty space between the widgets";
    EXPECT_EQ(redraws_for(button_event(ButtonRelease, 400, 100)), 0);
    EXPECT_EQ(redraws_for(button_event(ButtonPress, 400, 120, 3)), 0) << "button 3 over nothing";
    EXPECT_EQ(redraws_for(button_event(ButtonPress, 600, 157)), 1);
    EXPECT_TRUE(widgets.example_button->pressed);
    // The release runs the action, which redraws, and the loop redraws once more for the consumed event.
    widgets.title_label->set_text("");
    EXPECT_EQ(redraws_for(button_event(ButtonRelease, 600, 157)), 2);
    EXPECT_EQ(widgets.title_label->text, "mock data");
    EXPECT_EQ(redraws_for(button_event(ButtonPress, 300, 300)), 1) << "the text view takes the press";
    EXPECT_EQ(redraws_for(key_event(XK_Shift_L)), 0);
}

TEST_F(EventLoopTest, OnlyTheFocusRectangleFocusesTheEntry) {
    struct Case {
        int x, y;
        bool focuses;
    };
    const Case cases[] = {
        {145, 12, true}, {739, 43, true}, {400, 28, true},
        {740, 28, false},  // the entry's own press still takes it
        {144, 28, false}, {400, 11, false}, {400, 44, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        gui.focused_entry = nullptr;
        handle(button_event(ButtonPress, c.x, c.y));
        handle(button_event(ButtonRelease, c.x, c.y));
        EXPECT_EQ(gui.focused_entry, c.focuses ? widgets.path_entry.get() : nullptr);
    }
}

TEST_F(EventLoopTest, KeysReachTheEntryOnlyOnceItHasFocus) {
    // Focus of the entry widget alone is not enough: the loop offers keys to focused_entry.
    widgets.path_entry->has_focus = true;
    EXPECT_EQ(redraws_for(key_event(XK_a)), 0);
    EXPECT_EQ(widgets.path_entry->text, "");
    handle(button_event(ButtonPress, 400, 28));
    handle(button_event(ButtonRelease, 400, 28));
    EXPECT_EQ(redraws_for(key_event(XK_a)), 1);
    EXPECT_EQ(widgets.path_entry->text, "a");
    // Focus stays with the entry wherever the pointer goes.
    handle(button_event(ButtonPress, 300, 300));
    handle(key_event(XK_b));
    EXPECT_EQ(widgets.path_entry->text, "ab");
}

TEST_F(EventLoopTest, CloseMessageIsRecognisedByItsFirstDataWord) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = gui.main_window;
    e.xclient.format = 32;
    e.xclient.message_type = XInternAtom(gui.display, "SOMETHING_ELSE", False);
    e.xclient.data.l[0] = static_cast<long>(gui.wm_delete_atom) + 1;
    EXPECT_FALSE(handle_event(e));
    e.xclient.data.l[0] = static_cast<long>(gui.wm_delete_atom);
    EXPECT_TRUE(handle_event(e)) << "whatever the message type";
}

TEST_F(EventLoopTest, QueuedMotionIsTakenAlongAndEndsWhereEachStepWouldHaveEnded) {
    // Long enough to scroll, so that where the caret lands depends on the path the pointer took.
    widgets.path_entry->set_text(std::string(150, 'w'));
    gui.focused_entry = widgets.path_entry.get();
    pump_events();
    const std::vector<int> path = {700, 760, 900, 1000, 300, 150, 500, 20, 450};

    handle(button_event(ButtonPress, 400, 28));
    pump_events();
    const Entry start = *widgets.path_entry;
    for (int x : path) widgets.path_entry->drag_to(x);
    const EntryState stepwise = state_of(*widgets.path_entry);
    ASSERT_NE(stepwise.scroll_x, start.scroll_x) << "the path must scroll the text to test anything";
    *widgets.path_entry = start;
    widgets.path_entry->drag_to(path.back());
    ASSERT_NE(state_of(*widgets.path_entry), stepwise) << "the path must matter: the last position alone differs";

    *widgets.path_entry = start;
    for (int x : path) send_motion(x);
    XSync(gui.display, False);
    const long before = redraw_count;
    handle(next_event());
    EXPECT_EQ(redraw_count - before, 1) << "one redraw for the whole backlog";
    EXPECT_EQ(XEventsQueued(gui.display, QueuedAlready), 0);
    EXPECT_EQ(state_of(*widgets.path_entry), stepwise);
    handle(button_event(ButtonRelease, 0, 0));
}

TEST_F(EventLoopTest, MotionBehindAReleaseIsNotTakenAlong) {
    widgets.path_entry->set_text("some/path/to/a/log.csv");
    gui.focused_entry = widgets.path_entry.get();
    pump_events();
    handle(button_event(ButtonPress, 160, 28));
    pump_events();
    const int anchor = widgets.path_entry->anchor;
    send_motion(250);
    send_motion(300);
    send_release(300);
    send_motion(700);
    XSync(gui.display, False);
    handle(next_event());
    const int caret_at_release = widgets.path_entry->caret;
    EXPECT_NE(caret_at_release, anchor);
    XEvent release = next_event();
    ASSERT_EQ(release.type, ButtonRelease) << "the release stays in its place";
    EXPECT_EQ(redraws_for(release), 1);
    EXPECT_FALSE(widgets.path_entry->dragging);
    EXPECT_EQ(redraws_for(next_event()), 0) << "motion after the drag is nobody's";
    EXPECT_EQ(widgets.path_entry->caret, caret_at_release);
}

TEST_F(EventLoopTest, ADragReleasedOverAButtonEndsTheDragAndRunsNothing) {
    widgets.path_entry->set_text("some/path/to/a/log.csv");
    widgets.title_label->set_text("untouched");
    handle(button_event(ButtonPress, 160, 28));
    ASSERT_TRUE(widgets.path_entry->dragging);
    XEvent motion{};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.x = 95;
    motion.xmotion.y = 157;
    handle(motion);
    // No button saw the press, so none takes the release; the entry's end of drag does.
    EXPECT_EQ(redraws_for(button_event(ButtonRelease, 95, 157)), 1);
    EXPECT_FALSE(widgets.path_entry->dragging);
    EXPECT_FALSE(widgets.today_button->pressed);
    EXPECT_EQ(widgets.title_label->text, "untouched") << "a button ran its action";
}
