/*
 * Connects the window's buttons to the core and puts the results on screen. A trigger that needs
 * the entry reads it at once and copies the path into a closure, then hands queue_action a work
 * part, which may run on another thread, and a show part, which touches the widgets. The show part
 * ends in show_result or show_example; both print to the terminal first, then fill the text view
 * and the two labels.
 */
#include "gui/actions.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/console.h"
#include "core/selftest.h"
#include "draw/utf8_text.h"
#include "gui/action_queue.h"
#include "gui/gui_state.h"

namespace {

constexpr const char* path_blanks = " \t\r\n";
// Code points 127 to 159 are control codes; from here on characters are shown.
constexpr char32_t first_shown_non_ascii = 0xa0;

// Error lines come after all output lines, whatever order they arose in. A line feed inside a line
// survives gui_text, so one line may fill several rows.
std::string output_text(const std::vector<std::string>& out, const std::vector<std::string>& err) {
    std::string text;
    for (const std::string& line : out) text += gui_text(line) + "\n";
    for (const std::string& line : err) text += gui_text(line) + "\n";
    return text;
}

}  // namespace

std::string gui_text(const std::string& line) {
    std::string safe;
    safe.reserve(line.size());
    for (size_t i = 0; i < line.size();) {
        // The loop moves on by c.length, so it ends only if utf8_char reports at least one byte,
        // for malformed input too.
        const Utf8Char c = utf8_char(line.data() + i, line.size() - i);
        const bool kept = c.well_formed && (c.code == '\t' || c.code == '\n' ||
                                            (c.code >= char32_t{printable_first} && c.code <= char32_t{printable_last}) ||
                                            c.code >= first_shown_non_ascii);
        if (kept) safe.append(line, i, c.length);
        else safe.append(c.length, '?');
        i += c.length;
    }
    return safe;
}

std::string trimmed_path(const std::string& text) {
    const size_t first = text.find_first_not_of(path_blanks);
    if (first == std::string::npos) return "";
    // Cannot be npos, since a non-blank was found above. For " /tmp/a b " first is 1 and last is
    // 8, giving "/tmp/a b" with its inner blank kept.
    const size_t last = text.find_last_not_of(path_blanks);
    return text.substr(first, last - first + 1);
}

std::string home_expanded_path(const std::string& path) {
    if (path != "~" && path.rfind("~/", 0) != 0) return path;
    const char* home = std::getenv("HOME");
    // substr(1) drops only the tilde: with HOME=/home/u, "~/x" gives "/home/u/x" and "~" gives
    // "/home/u".
    return std::string(home ? home : "/root") + path.substr(1);
}

// Trimming must come first, or a blank before the tilde would hide it from the expansion.
std::string entry_path(const std::string& text) { return home_expanded_path(trimmed_path(text)); }

void show_result(const RunResult& result, const std::string& title) {
    print_result(result, true);
    widgets.output_view->set_text(output_text(result.out_lines, result.err_lines));
    widgets.title_label->set_text(gui_text(title));
    std::string last;
    if (!result.err_lines.empty()) last = result.err_lines.back();
    else if (!result.out_lines.empty()) last = result.out_lines.back();
    // Cut before gui_text, which keeps the length, so the label stays within the limit; a
    // character split by the cut shows as '?'.
    if (last.size() > last_line_max_bytes) last.resize(last_line_max_bytes);
    widgets.last_line_label->set_text(gui_text(last));
}

void show_example(const std::string& title) {
    RunResult result = example_result();
    std::string summary;
    // The last output line is the summary: taken off here so that it can follow the error lines,
    // on the terminal and in the view.
    if (!result.out_lines.empty()) {
        summary = result.out_lines.back();
        result.out_lines.pop_back();
    }
    print_result(result, true);
    std::printf("%s\n", summary.c_str());
    std::fflush(stdout);
    std::string text = output_text(result.out_lines, result.err_lines);
    text += gui_text(summary) + "\n";
    widgets.output_view->set_text(text);
    widgets.title_label->set_text(title);
    widgets.last_line_label->set_text(gui_text(summary));
}

// The words are taken from the entry when the action is triggered, as the window showed it then.
void show_today() {
    const std::string path = entry_path(widgets.path_entry->text);
    std::vector<std::string> words;
    if (!path.empty()) words = {"--file", path};
    words.push_back("--today");
    queue_action([words] { return run_console(words, default_counters_path, NameControls::raw); },
                 [](const RunResult& result) { show_result(result, format_line("today: rc %d", result.rc)); });
}

void record_from_gui() {
    const std::string path = entry_path(widgets.path_entry->text);
    if (path.empty()) {
        // The refusal is queued with empty work instead of being shown directly, so it cannot
        // overtake the results of actions triggered earlier.
        queue_action({}, [](const RunResult&) {
            RunResult refused;
            refused.err_lines.push_back(
                "wiretally: enter a log file path to record (GUI never writes the default log)");
            refused.rc = 2;
            show_result(refused, "record: rc 2 (no file given)");
        });
        return;
    }
    queue_action([path] { return run_console({"--file", path, "--once"}); },
                 [](const RunResult& result) { show_result(result, format_line("record: rc %d", result.rc)); });
}

void show_selftest() {
    queue_action([] { return run_selftest(default_counters_path, NameControls::raw); },
                 [](const RunResult& result) { show_result(result, format_line("selftest: rc %d", result.rc)); });
}

void show_example_action() {
    queue_action({}, [](const RunResult&) { show_example("mock data"); });
}
