// The bash completions of both programs, run by bash itself with the bash-completion library, the way an
// interactive shell calls them; wiretally's theme list is checked against the program's own, and
// wiretally-stats' options against its option table, which the man page must name too.
#include <algorithm>
#include <regex>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "stats/stats_options.h"
#include "stats_tools.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

const std::string bash_completion_library = "/usr/share/bash-completion/bash_completion";

// Nothing is special to bash inside single quotes except the quote itself, so each one closes the
// string, adds an escaped quote and opens the string again: it's becomes 'it'\''s'. Script text,
// paths and empty words thus reach bash unchanged.
std::string shell_quoted(const std::string& word) {
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What the completion function offers for the words as bash splits them (with "=" a word of its own), the
// cursor at the end of the last one.
std::set<std::string> complete(const std::string& script, const std::string& function,
                               const std::vector<std::string>& words) {
    // Two views of one command: line is the text as typed, array the separate words. For
    // wiretally, --theme, = and an empty word, line is "wiretally --theme=" while array still has
    // four entries, the last one empty.
    std::string line;
    std::string array;
    for (size_t i = 0; i < words.size(); ++i) {
        // No space goes before "=" or before the word after it, because bash splits there even
        // when nothing was typed between them.
        const bool glued = words[i] == "=" || (i > 0 && words[i - 1] == "=");
        if (i > 0 && !glued) line += ' ';
        line += words[i];
        array += shell_quoted(words[i]) + " ";
    }
    // The library is sourced first so that its helpers exist when the completion script is loaded
    // and its function runs. The COMP_ variables are set by hand since bash fills them only during
    // interactive completion. COMP_CWORD is the index of the last word, so words must not be
    // empty.
    const std::string program = "source " + shell_quoted(bash_completion_library) + "\nsource " + shell_quoted(script) +
                                "\nCOMP_WORDS=(" + array + ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
                                "\nCOMP_LINE=" + shell_quoted(line) + "\nCOMP_POINT=" + std::to_string(line.size()) +
                                "\n" + function + "\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    ProcessSpec spec;
    // Without the startup files, a user's own aliases or completions can't change the result.
    spec.argv = {find_tool("bash"), "--norc", "--noprofile", "-c", program};
    spec.env = base_env("/");
    const ProcessResult result = run_process(spec);
    // Not an ASSERT, which can't be used in a function that returns a value; after a failure the
    // output is still parsed and returned.
    EXPECT_EQ(result.status, 0) << result.err;
    std::set<std::string> offered;
    for (const std::string& word : split_lines(result.out)) {
        // With an empty COMPREPLY, printf still prints one blank line, which must not count as an
        // offer.
        if (!word.empty()) offered.insert(word);
    }
    return offered;
}

// With exact set, wanted is the complete answer, so an empty wanted then means that nothing at all
// may be offered.
struct Case {
    std::vector<std::string> words;
    std::set<std::string> wanted;      // all of these are offered
    std::set<std::string> unwanted;    // none of these
    bool exact = false;                // and nothing else
};

// Runs one case and reports each missing or surplus word along with the full offer. The brackets
// in the trace make an empty last word visible as [].
void check(const std::string& script, const std::string& function, const Case& c) {
    std::string shown;
    for (const std::string& w : c.words) shown += "[" + w + "]";
    SCOPED_TRACE(shown);
    const std::set<std::string> offered = complete(script, function, c.words);
    std::string list;
    for (const std::string& o : offered) list += o + " ";
    for (const std::string& w : c.wanted) EXPECT_EQ(offered.count(w), 1u) << w << " not in " << list;
    for (const std::string& u : c.unwanted) EXPECT_EQ(offered.count(u), 0u) << u << " in " << list;
    if (c.exact) {
        EXPECT_EQ(offered, c.wanted);
    }
}

}  // namespace

TEST(Completion, WiretallyStatsOptionsValuesAndFiles) {
    const std::string bash = find_tool("bash");
    REQUIRE_TOOL(file_exists(bash_completion_library) ? bash : std::string(), "bash-completion");
    TempDir dir;
    write_file(dir / "traffic.csv", "");
    write_file(dir / "chart.svg", "");
    write_file(dir / "index.html", "");
    write_file(dir / "notes.txt", "");
    // As the build made it from the option table.
    const std::string script = WIRETALLY_STATS_COMPLETION;
    const std::string f = "_comp_wiretally_stats";
    std::set<std::string> every_option;  // with '=' where a value must follow
    for (const StatsOptionRow& row : stats_option_rows()) {
        every_option.insert(std::string(row.name) + (row.value && !row.value_optional ? "=" : ""));
        if (row.short_name) every_option.insert(row.short_name);
    }
    ASSERT_GT(every_option.size(), 20u);
    std::set<std::string> long_options;
    for (const std::string& o : every_option) {
        if (o.rfind("--", 0) == 0) long_options.insert(o);
    }
    const Case cases[] = {
        {{"wiretally-stats", "--for"}, {"--format="}, {}, true},
        {{"wiretally-stats", "--"}, long_options, {}, true},
        {{"wiretally-stats", ""}, every_option, {}, true},
        {{"wiretally-stats", "--cap-counts", ""}, {"both", "rx", "tx"}, {}, true},
        {{"wiretally-stats", "--month-start", "l"}, {"last"}, {}, true},
        {{"wiretally-stats", "--cap", ""}, {}, {}, true},
        {{"wiretally-stats", "--format", "p"}, {"prometheus"}, {}, true},
        {{"wiretally-stats", "--format", "=", ""}, {"table", "csv", "json", "prometheus"}, {}, true},
        {{"wiretally-stats", "--file", "=", dir / "tr"}, {dir / "traffic.csv"}, {}, true},
        {{"wiretally-stats", "--output", dir / "n"}, {dir / "notes.txt"}, {}, true},
        {{"wiretally-stats", "--svg", dir / ""}, {dir / "chart.svg"}, {dir / "notes.txt", dir / "traffic.csv"}},
        {{"wiretally-stats", "--html", dir / ""}, {dir / "index.html"}, {dir / "chart.svg", dir / "notes.txt"}},
        {{"wiretally-stats", "--days", ""}, {}, {}, true},
        {{"wiretally-stats", "--li"}, {"--live"}, {}, true},
        {{"wiretally-stats", "--live", ""}, {"--interface=", "--bytes"}, {}},
        {{"wiretally-stats", "--live", "2", "--i"}, {"--interface="}, {}, true},
        {{"wiretally-stats", "-"}, {"-h", "--help", "--live"}, {}},
    };
    for (const Case& c : cases) check(script, f, c);
}

// The man page's OPTIONS section has an entry for each option of the table, and for nothing else.
TEST(Completion, TheManPageNamesExactlyTheTablesOptions) {
    const std::string page = read_file(repository_root() + "/docs/wiretally-stats.1");
    const size_t from = page.find("\n.SH OPTIONS\n");
    ASSERT_NE(from, std::string::npos);
    const size_t to = page.find("\n.SH ", from + 1);
    std::set<std::string> named;
    const std::regex entry_line("\n\\.TP\n\\.B[IR]? ([^\n]*)");
    const std::regex option_word("(?:^|[ \"])(\\\\-(?:\\\\-)?[a-z]+(?:\\\\-[a-z]+)*)");
    const std::string section = page.substr(from, to - from);
    for (auto e = std::sregex_iterator(section.begin(), section.end(), entry_line); e != std::sregex_iterator(); ++e) {
        const std::string words = (*e)[1];
        for (auto w = std::sregex_iterator(words.begin(), words.end(), option_word); w != std::sregex_iterator(); ++w) {
            named.insert(std::regex_replace((*w)[1].str(), std::regex("\\\\-"), "-"));
        }
    }
    std::set<std::string> table;
    for (const StatsOptionRow& row : stats_option_rows()) {
        table.insert(row.name);
        if (row.short_name) table.insert(row.short_name);
    }
    EXPECT_EQ(named, table);
}

TEST(Completion, WiretallyOptionsThemesAndLogicCommands) {
    const std::string bash = find_tool("bash");
    REQUIRE_TOOL(file_exists(bash_completion_library) ? bash : std::string(), "bash-completion");
    TempDir dir;
    write_file(dir / "shot.png", "");
    write_file(dir / "notes.txt", "");

    // The themes as the program lists them: "  id   description (dark)".
    const ProcessResult listed = run_wiretally({"--theme"}, base_env(dir.path));
    ASSERT_EQ(listed.status, 0);
    // Taken from the program's output instead of a list here, so a theme known to only one of
    // program and completion script fails the exact cases below.
    std::set<std::string> themes;
    for (const std::string& line : split_lines(listed.out)) {
        // Only indented lines are themes, which passes over the heading. The id runs from column 2
        // to the next space: in "  nord   Arctic" that space is at 6, giving four characters.
        if (line.rfind("  ", 0) == 0) themes.insert(line.substr(2, line.find(' ', 2) - 2));
    }
    ASSERT_EQ(themes.size(), 12u) << listed.out;

    const std::string script = repository_root() + "/contrib/bash-completion/wiretally";
    const std::string f = "_comp_wiretally";
    // Options are offered here without a trailing "=". The "no" case relies on nord being the only
    // theme with that prefix. After --logic the offers depend on the command: mock takes nothing
    // more, while run takes options again, with "--lo" giving --loop and --logging but no second
    // --logic.
    const Case cases[] = {
        {{"wiretally", "--theme", ""}, themes, {}, true},
        {{"wiretally", "--theme", "=", ""}, themes, {}, true},
        {{"wiretally", "--theme", "no"}, {"nord"}, {}, true},
        {{"wiretally", "--o"}, {"--once"}, {}, true},
        {{"wiretally", "--"}, {"--help", "--version", "--theme", "--geometry", "--fullscreen", "--screenshot",
                               "--verbose", "--quiet", "--render-mode", "--prerender", "--logging", "--interval",
                               "--loop", "--today", "--file", "--selftest", "--logic"}, {}},
        {{"wiretally", "--render-mode", ""}, {"immediate", "dirty", "retained", "prerender"}, {}, true},
        {{"wiretally", "--screenshot", dir / ""}, {dir / "shot.png"}, {dir / "notes.txt"}},
        {{"wiretally", "--file", dir / "no"}, {dir / "notes.txt"}, {}, true},
        {{"wiretally", "--logic", ""}, {"mock", "selftest", "run"}, {}, true},
        {{"wiretally", "--logic", "run", "--lo"}, {"--loop", "--logging"}, {}, true},
        {{"wiretally", "--logic", "mock", ""}, {}, {}, true},
        {{"wiretally", "--logic", "run", "--file", dir / "sh"}, {dir / "shot.png"}, {}, true},
    };
    for (const Case& c : cases) check(script, f, c);
}
