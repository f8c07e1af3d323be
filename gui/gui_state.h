// The process-wide GUI state: the connection, the main window and the ten widgets of the fixed layout.
// Set up once by open_main_window; read by the event loop, the redraw and the actions.
#pragma once
#include <memory>

#include <X11/Xlib.h>

#include "draw/style.h"
#include "widgets/button.h"
#include "widgets/entry.h"
#include "widgets/label.h"
#include "widgets/text_view.h"

// The layout is drawn for this window size, whatever size the window really has.
inline constexpr int default_window_width = 760;
inline constexpr int default_window_height = 560;

struct GuiState {
    Display* display = nullptr;
    int screen = 0;
    Window main_window = 0;
    unsigned long background = 0;  // the window's background pixel, which a frame starts from
    GC gc = nullptr;
    std::unique_ptr<StyleRegistry> registry;
    Atom wm_delete_atom = 0;
    Entry* focused_entry = nullptr;  // never cleared once the entry was clicked
    bool screenshot_pending = false;  // the sampler thread will lock the connection for a screenshot
};
extern GuiState gui;

// Created once per window and never destroyed while it lives.
struct MainWidgets {
    std::unique_ptr<Label> path_label;
    std::unique_ptr<Label> help_label;
    std::unique_ptr<Entry> path_entry;
    std::unique_ptr<Button> today_button;
    std::unique_ptr<Button> record_button;
    std::unique_ptr<Button> selftest_button;
    std::unique_ptr<Button> example_button;
    std::unique_ptr<Label> title_label;
    std::unique_ptr<TextView> output_view;
    std::unique_ptr<Label> last_line_label;
};
extern MainWidgets widgets;

// Clears the frame, draws every widget onto it, then puts the frame on the window.
void redraw_all();

// Full redraws so far; lets tests and benchmarks tell a redraw from a copy.
extern long redraw_count;
