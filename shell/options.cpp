/*
 * Turns the command line and a few environment variables into a CommonOptions.
 * parse_common_options walks the arguments once: --logic, help, version and theme are handled in
 * the loop itself, the other common options through a table of handlers, and what belongs to the
 * application is collected in rest. The handlers share one Parse, whose index moves on when an
 * option consumes the next argument. A handler returns an error text or nothing, and the loop
 * alone prints errors and usage. The environment's theme is applied last, and only if the command
 * line chose none.
 */
#include "shell/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

// The functions below write through their into parameter and not to this object by name, so a
// caller can parse into a CommonOptions of its own.
CommonOptions options;

namespace {

// Both ends of each range are accepted. The check in apply_geometry and the text of geometry_range
// use the same four constants, so rule and message change together. geometry_range must stay
// defined above the usage lines, which copy it during start-up.
constexpr int min_width = 200;
constexpr int max_width = 7680;
constexpr int min_height = 150;
constexpr int max_height = 4320;

// "200x150..7680x4320", as the usage and the refusal name the range.
const std::string geometry_range = std::to_string(min_width) + "x" + std::to_string(min_height) + ".." +
                                   std::to_string(max_width) + "x" + std::to_string(max_height);

// The options every kit application shares, as the usage shows them.
const std::string common_usage_lines[] = {
    "common options:",
    "  --help                 show this help and exit 0 (no GUI)",
    "  --version              print app name + version and exit 0",
    "  --theme <name>         color theme (bare --theme lists themes, exit 0)",
    "  --theme=<name>         same; TARNKIT_THEME env fallback, CLI wins",
    "  --geometry WxH         window size, " + geometry_range,
    "  --fullscreen           fullscreen window",
    "  --screenshot FILE.png  capture own window after settle, then exit",
    "  --verbose / --quiet    log verbosity",
    "  --render-mode MODE     immediate|dirty|retained (default retained;",
    "                         TARNKIT_RENDER_MODE env fallback)",
    "  --prerender            retained + warm caches on first frame",
};

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The bare name, or the name directly followed by "=".
bool names_option(const char* arg, const char* name) {
    const size_t length = std::strlen(name);
    // arg[length] is read only after the whole name matched, so it is at most the terminating
    // zero. It keeps "--themes" from passing for "--theme".
    return std::strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '=');
}

// One argument being examined, with what the application told the parser about itself.
struct Parse {
    int argc;
    char** argv;
    // The argument under examination. take_value leaves it on a consumed value, so the main loop's
    // increment steps past that value.
    int index;
    // Empty for an application that does not log; --logging and --interval are then refused.
    const std::vector<std::string>& log_columns;
    CommonOptions& into;

    const char* arg() const { return argv[index]; }

    // After "=" when present; otherwise the next argument, whatever it looks like, which is consumed.
    std::optional<std::string> take_value() {
        // Splits at the first "=", so a value may contain more of them. "--screenshot=" yields an
        // empty string, not nullopt, which is why handlers that need text also test for empty.
        if (const char* equals = std::strchr(arg(), '=')) return std::string(equals + 1);
        if (index + 1 < argc) return std::string(argv[++index]);
        return std::nullopt;
    }
};

// An error message, or nothing when the option was taken.
using Outcome = std::optional<std::string>;

// Reads one number as scanf's %d does (leading blanks and a sign allowed) but refuses a value outside int,
// which %d would silently wrap into a plausible size.
bool scan_int(const char*& p, int& value) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    const long number = std::strtol(p, &end, 10);
    // end == p means no digits were found. On any refusal p and value keep what they had.
    if (end == p || errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
    value = static_cast<int>(number);
    p = end;
    return true;
}

// "%dx%d%c" converting exactly two numbers: nothing at all may follow the height.
bool parse_size(const std::string& text, int& width, int& height) {
    const char* p = text.c_str();
    // For "800x600" the first scan stores 800 and stops at the 'x', the second stores 600 and
    // stops at the end. "800x600px" fails on the final test.
    if (!scan_int(p, width) || *p != 'x') return false;
    ++p;
    return scan_int(p, height) && *p == '\0';
}

Outcome apply_geometry(Parse& parse) {
    const std::optional<std::string> value = parse.take_value();
    if (!value) return "--geometry needs WxH";
    int width = 0;
    int height = 0;
    if (!parse_size(*value, width, height) || width < min_width || width > max_width || height < min_height ||
        height > max_height) {
        return "invalid --geometry '" + *value + "' (want WxH, " + geometry_range + ")";
    }
    // Written only once both numbers have passed, so a refused size leaves the earlier width and
    // height alone.
    parse.into.width = width;
    parse.into.height = height;
    return std::nullopt;
}

Outcome apply_fullscreen(Parse& parse) {
    parse.into.fullscreen = true;
    return std::nullopt;
}

Outcome apply_screenshot(Parse& parse) {
    const std::optional<std::string> value = parse.take_value();
    if (!value || value->empty()) return "--screenshot needs a file";
    parse.into.screenshot_path = *value;
    return std::nullopt;
}

Outcome apply_verbose(Parse& parse) {
    // 1 for verbose, -1 for quiet; when both are given, the later one on the command line wins.
    parse.into.verbosity = 1;
    return std::nullopt;
}

Outcome apply_quiet(Parse& parse) {
    parse.into.verbosity = -1;
    return std::nullopt;
}

Outcome apply_logging(Parse& parse) {
    // Tested before the value is taken, so an application without log columns gets this message
    // even when the file is absent as well.
    if (parse.log_columns.empty()) return "--logging not supported by this app";
    const std::optional<std::string> value = parse.take_value();
    if (!value || value->empty()) return "--logging needs a file";
    parse.into.logging_path = *value;
    return std::nullopt;
}

// The common parser takes any number above 0 (strtod's "inf" too), the console's own parser refuses
// infinity and says "want seconds > 0" (core/console.cpp): two rules that the two front ends have always
// had, kept as they are.
Outcome apply_interval(Parse& parse) {
    if (parse.log_columns.empty()) return "--interval not supported by this app (logging is N/A, see README)";
    const std::optional<std::string> value = parse.take_value();
    if (!value) return "--interval needs seconds";
    char* end = nullptr;
    // Stored before it is checked; a rejected value ends the process, so nobody reads it.
    parse.into.interval_seconds = std::strtod(value->c_str(), &end);
    // Written as !(x > 0) so that NaN is refused too, which x <= 0 would let through. "1.5s" fails
    // on the text left over, and an empty value converts to 0 and fails on the comparison.
    if (*end != '\0' || !(parse.into.interval_seconds > 0)) {
        return "invalid --interval '" + *value + "' (must be a number > 0)";
    }
    return std::nullopt;
}

Outcome apply_prerender(Parse& parse) {
    parse.into.prerender = true;
    return std::nullopt;
}

Outcome apply_render_mode(Parse& parse) {
    const std::optional<std::string> value = parse.take_value();
    if (!value || value->empty()) return "--render-mode needs immediate|dirty|retained";
    // "prerender" is accepted as well. It sets only the text, not the prerender flag, and
    // chosen_mode maps it to retained, as it does with words other than "immediate" and "dirty".
    if (*value != "immediate" && *value != "dirty" && *value != "retained" && *value != "prerender") {
        return "invalid --render-mode '" + *value + "' (want immediate|dirty|retained)";
    }
    parse.into.render_mode_text = *value;
    return std::nullopt;
}

// One table entry. apply is called with parse.index on the option itself and returns the error
// text, or nothing on success.
struct OptionRow {
    const char* name;
    bool takes_value;  // also recognised as name=value
    Outcome (*apply)(Parse&);
};

// Checked in this order after --logic, --help, --version and --theme; the first match applies.
constexpr OptionRow option_rows[] = {
    {"--geometry", true, apply_geometry},
    {"--fullscreen", false, apply_fullscreen},
    {"--screenshot", true, apply_screenshot},
    {"--verbose", false, apply_verbose},
    {"--quiet", false, apply_quiet},
    {"--logging", true, apply_logging},
    {"--interval", true, apply_interval},
    {"--prerender", false, apply_prerender},
    {"--render-mode", true, apply_render_mode},
};

const OptionRow* find_row(const char* arg) {
    for (const OptionRow& row : option_rows) {
        // A flag must match exactly, so "--fullscreen=1" finds no row and ends up as an unknown
        // option unless the application lists it.
        if (row.takes_value ? names_option(arg, row.name) : std::strcmp(arg, row.name) == 0) return &row;
    }
    return nullptr;
}

bool is_app_option(const char* arg, const std::vector<std::string>& app_options) {
    for (const std::string& entry : app_options) {
        if (entry == arg) return true;
        // An entry ending in "=" stands for a name with any value: "--file=" admits
        // "--file=/tmp/a". The bare "--file" needs an entry of its own.
        if (!entry.empty() && entry.back() == '=' && starts_with(arg, entry.c_str())) return true;
    }
    return false;
}

// Sets the theme or reports the name unknown (2); 0 when found.
int select_theme(const std::string& name, CommonOptions& into) {
    into.theme = find_theme(name.c_str());
    // Set together with into.theme, even when the name is unknown and both become null; callers
    // stop with 2 in that case.
    current_theme = into.theme;
    if (into.theme) return 0;
    std::fprintf(stderr, "error: unknown theme '%s'\n", name.c_str());
    print_theme_list(stderr);
    return 2;
}

int finish(CommonOptions& into) {
    // Reached only when parsing ended without an early return, so a wrong theme name in the
    // environment does not get in the way of --help or --version. With no theme from either
    // source, into.theme stays null.
    if (!into.theme && !into.environment.theme.empty() && select_theme(into.environment.theme, into) != 0) return 2;
    return 0;
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one look the same to the callers.
    return value ? value : "";
}

}  // namespace

KitEnvironment read_kit_environment() {
    KitEnvironment environment;
    environment.theme = variable("TARNKIT_THEME");
    environment.render_mode = variable("TARNKIT_RENDER_MODE");
    const std::string rounded = variable("TARNKIT_ROUNDED");
    // Only these exact words count; "OFF" or "false" leaves the rounded look on.
    environment.rounded_off = rounded == "0" || rounded == "off";
    const std::string no_cache = variable("TARNKIT_NO_CACHE");
    environment.no_cache = no_cache == "1" || no_cache == "on";
    return environment;
}

std::string build_usage(const char* app_id, const char* help_line, const std::vector<std::string>& log_columns) {
    std::string usage = std::string("usage: ") + app_id + " [common options] [app options]\n";
    if (help_line && *help_line) usage += std::string(help_line) + "\n";
    for (const std::string& line : common_usage_lines) usage += line + "\n";
    // The same emptiness test as in apply_logging and apply_interval, so the usage offers logging
    // just where the parser accepts it.
    if (log_columns.empty()) {
        usage +=
            "  --logging/--interval   not supported by this app: one-shot file/content\n"
            "operation, no sampled state (see README)\n";
        return usage;
    }
    usage += "  --logging FILE.csv     CSV log (append; header timestamp,app,event";
    for (const std::string& column : log_columns) usage += "," + column;
    usage +=
        ")\n"
        "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";
    return usage;
}

void print_theme_list(FILE* stream) {
    std::fputs("Available themes (--theme <name> or TARNKIT_THEME=<name>):\n", stream);
    for (const Theme& theme : theme_catalogue) {
        std::fprintf(stream, "  %-20s %s (%s)\n", theme.id, theme.description, theme.is_dark ? "dark" : "light");
    }
}

// Returns 0 to go on, 1 when help, the version or the theme list was printed, and 2 after an
// error. Options before the stopping point have already been stored in into by then, and rest is
// appended to, not cleared.
int parse_common_options(int argc, char** argv, const char* app_id, const char* version,
                         const char* help_line, const std::vector<std::string>& app_options,
                         const std::vector<std::string>& log_columns, CommonOptions& into) {
    into.environment = read_kit_environment();
    Parse parse{argc, argv, 1, log_columns, into};
    for (; parse.index < argc; ++parse.index) {
        const char* arg = parse.arg();
        if (std::strcmp(arg, "--logic") == 0) {
            // Everything from here on belongs to the application verbatim, common-looking options included.
            for (int i = parse.index; i < argc; ++i) into.rest.emplace_back(argv[i]);
            break;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::printf("%s", build_usage(app_id, help_line, log_columns).c_str());
            return 1;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s %s\n", app_id, version);
            return 1;
        }
        if (names_option(arg, "--theme")) {
            std::string name;
            // names_option matched, so this character is either "=" or the terminating zero.
            if (arg[std::strlen("--theme")] == '=') {
                name = arg + std::strlen("--theme=");
            } else if (parse.index + 1 >= argc || starts_with(argv[parse.index + 1], "--")) {
                print_theme_list(stdout);
                return 1;
            } else {
                name = argv[++parse.index];
            }
            // Applied at once, so of several themes the last one holds, but an unknown name stops
            // the parse even if a good one follows.
            if (select_theme(name, into) != 0) return 2;
            continue;
        }
        Outcome error;
        // Common options are looked up first, so an application cannot take over one of their
        // names except behind --logic.
        if (const OptionRow* row = find_row(arg)) {
            error = row->apply(parse);
        } else if (starts_with(arg, "--") && !is_app_option(arg, app_options)) {
            error = std::string("unknown option ") + arg;
        } else {
            // Words without a leading "--" land here unchecked, "-x" included, and so does the
            // separate value of an application option. Their order is kept.
            into.rest.emplace_back(arg);
        }
        if (error) {
            std::fprintf(stderr, "error: %s\n%s", error->c_str(),
                         build_usage(app_id, help_line, log_columns).c_str());
            return 2;
        }
    }
    return finish(into);
}
