/*
 * Turns the option table into the two pieces of a bash completion and sets them into the template.
 * One pass over the rows gathers both: the words to offer, wrapped for width, and the case
 * patterns, grouped by the shell code that action() returns. The marks are replaced after the
 * pass, when both texts are whole.
 */
#include "stats/completion_script.h"

#include <vector>

#include "stats/stats_options.h"

namespace {

// What the completion does after the option; empty: the option takes no value to complete.
std::string action(const StatsOptionRow& row) {
    switch (row.completion) {
        case ValueCompletion::none: return "";
        case ValueCompletion::free: return "return";
        case ValueCompletion::files: return "_filedir; return";
        case ValueCompletion::svg_files: return "_filedir svg; return";
        case ValueCompletion::html_files: return "_filedir html; return";
        case ValueCompletion::interfaces: return "_comp_wiretally_stats_interfaces; return";
        case ValueCompletion::words: break;
    }
    std::string words;
    for (const std::string& w : row.words) words += (words.empty() ? "" : " ") + w;
    return "COMPREPLY=($(compgen -W '" + words + "' -- \"$cur\")); return";
}

void replace(std::string& text, const std::string& mark, const std::string& by) {
    // Replaces the first occurrence only; a template without the mark stays as it is.
    const size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), by);
}

}  // namespace

std::string completion_script(std::string template_text) {
    // The options that share an action share a case, in the table's order.
    std::vector<std::pair<std::string, std::string>> cases;  // the pattern, the action
    std::string options;
    size_t line_start = 0;
    // The words in lines of a readable width, inside the one quoted list.
    auto offer = [&](const std::string& word) {
        constexpr size_t line_width = 100;
        if (!options.empty()) {
            // The 1 is the space before the word: with 95 characters on the line, a word of 8
            // makes 104 and starts a new line. line_start is set after the indent, so the indent
            // does not count.
            const bool full = options.size() - line_start + 1 + word.size() > line_width;
            options += full ? "\n            " : " ";
            if (full) line_start = options.size();
        }
        options += word;
    };
    for (const StatsOptionRow& row : stats_option_rows()) {
        if (row.short_name) offer(row.short_name);
        // An option whose value is optional is offered bare, since it is complete without one.
        offer(std::string(row.name) + (row.value && !row.value_optional ? "=" : ""));
        const std::string what = action(row);
        if (what.empty()) continue;
        auto same = cases.begin();
        while (same != cases.end() && same->second != what) ++same;
        if (same == cases.end()) cases.push_back({row.name, what});
        else same->first += std::string(" | ") + row.name;
    }
    std::string text;
    for (const auto& [pattern, what] : cases) text += "        " + pattern + ") " + what + " ;;\n";
    if (!text.empty()) text.pop_back();
    replace(template_text, "@VALUE_CASES@", text);
    replace(template_text, "@OPTIONS@", options);
    return template_text;
}
