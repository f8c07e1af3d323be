// What the buttons and the entry's Return key do: run a core operation and show its RunResult in the
// text view and the two labels, and on the terminal. The core operations run in the actions' queue
// (action_queue.h), off the event-loop thread; what they show is shown on it, in the order triggered.
#pragma once
#include <string>

#include "core/run_result.h"

// The longest last line shown below the text view.
inline constexpr size_t last_line_max_bytes = 110;

// Tab, line feed, bytes 32..126 and every well-formed UTF-8 character from U+00A0 on stay (the window
// draws them, or a stand-in); every other byte becomes one '?', each byte of a control character too.
std::string gui_text(const std::string& line);
// The entry's text without blanks, tabs, carriage returns and line feeds at either end.
std::string trimmed_path(const std::string& text);
// "~" alone or a leading "~/" stands for the home directory, as in a shell: HOME, or /root when it is unset
// (the rule of the default log). Every other path is returned as it is.
std::string home_expanded_path(const std::string& path);
// What the entry names: trimmed, then with the home directory expanded.
std::string entry_path(const std::string& text);

void show_result(const RunResult& result, const std::string& title);
void show_example(const std::string& title);

// Each queues its action; the result shows when its turn has ended (at once for one without core work
// while nothing else runs).
void show_today();
// Records only to a path the user typed: the GUI never writes the default traffic log.
void record_from_gui();
void show_selftest();
// The example button: show_example with the title "mock data", in its turn.
void show_example_action();
