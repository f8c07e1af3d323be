// The console without X and the window as a module: what the program links and loads on each console path,
// and the one line it prints when the module is missing, in the build tree and in the installed layout.
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/other_user.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

const std::regex x_library{R"(lib(X11|xcb|Xau|Xdmcp)\b)"};

ProcessResult run(const std::vector<std::string>& argv, const Env& env = {}) {
    ProcessSpec spec;
    spec.argv = argv;
    spec.env = env;
    return run_process(spec);
}

// The NEEDED entries of an ELF file, as readelf shows them.
std::vector<std::string> needed(const std::string& path) {
    const ProcessResult result = run({"/usr/bin/readelf", "-d", "--wide", path});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> names;
    const std::regex entry{R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"};
    for (const std::string& line : split_lines(result.out)) {
        std::smatch match;
        if (std::regex_search(line, match, entry)) names.push_back(match[1]);
    }
    return names;
}

// The program copied into a scratch tree laid out as the install rules do: <root>/usr/bin/wiretally.
std::string install_program(const std::string& root) {
    const fs::path bin = fs::path(root) / "usr/bin";
    fs::create_directories(bin);
    fs::copy_file(WIRETALLY_BIN, bin / "wiretally");
    return bin / "wiretally";
}

// Where the program looks for the module beside that copy.
std::string installed_module(const std::string& root) {
    return (fs::canonical(fs::path(root) / "usr/bin") / WIRETALLY_MODULE_FROM_BINDIR).lexically_normal();
}

TEST(WindowModule, OnlyTheModuleLinksX) {
    const std::vector<std::string> program = needed(WIRETALLY_BIN);
    ASSERT_FALSE(program.empty());
    for (const std::string& name : program) EXPECT_FALSE(std::regex_search(name, x_library)) << name;
    const std::vector<std::string> module = needed(WIRETALLY_MODULE);
    EXPECT_NE(std::find(module.begin(), module.end(), "libX11.so.6"), module.end()) << testing::PrintToString(module);
}

// The dynamic loader's own account of every file it opens: no console path opens an X library or the
// module, even with DISPLAY set; opening the window does, which shows the account sees it.
TEST(WindowModule, ConsolePathsLoadNoXLibrary) {
    TempDir home;
    const std::string log = home / "log.csv";
    const std::vector<std::vector<std::string>> console_paths = {
        {"--version"}, {"--help"}, {"--theme"}, {"--once", "--file", log}, {"--today", "--file", log},
        {"--selftest"}, {"--logic", "mock"}, {"--logic", "run", "--today", "--file", log}, {"--bogus"},
    };
    Env env = base_env(home.path);
    env["DISPLAY"] = ":0";
    env["LD_DEBUG"] = "files";
    for (const auto& args : console_paths) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProcessResult result = run_wiretally(args, env);
        EXPECT_NE(result.err.find("calling init"), std::string::npos) << "no loader account";
        EXPECT_FALSE(std::regex_search(result.err, x_library));
        EXPECT_EQ(result.err.find("wiretally-gui"), std::string::npos);
    }
    env["DISPLAY"] = ":65000";  // nobody listens: the module loads, then the display fails
    const ProcessResult window = run_wiretally({}, env);
    EXPECT_EQ(window.status, 1);
    EXPECT_NE(window.err.find("wiretally-gui.so"), std::string::npos);
    EXPECT_TRUE(std::regex_search(window.err, x_library));
    EXPECT_NE(window.err.find("wiretally: cannot open display\n"), std::string::npos);
}

TEST(WindowModule, MissingModuleIsOneLineAndTheConsoleKeepsWorking) {
    TempDir root;
    const std::string program = install_program(root.path);
    Env env = base_env(root.path);
    env["DISPLAY"] = ":0";
    for (const auto& args : {std::vector<std::string>{}, {"--theme", "nord", "--geometry", "400x300"}}) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult result = run(argv, env);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "wiretally: cannot open the window: " + installed_module(root.path) +
                                  " is missing (install the package wiretally-gui)\n");
    }
    const std::string log = root / "log.csv";
    EXPECT_EQ(run({program, "--once", "--file", log}, env).status, 0);
    const ProcessResult today = run({program, "--today", "--file", log}, env);
    EXPECT_EQ(today.status, 0);
    EXPECT_NE(today.out.find("lo"), std::string::npos) << today.out;
}

// Installed as the package lays it out, the program finds the module relative to its own folder.
TEST(WindowModule, InstalledLayoutOpensTheWindow) {
    REQUIRE_X_SERVER();
    TempDir root;
    const std::string program = install_program(root.path);
    const fs::path module = installed_module(root.path);
    fs::create_directories(module.parent_path());
    fs::copy_file(WIRETALLY_MODULE, module);
    Env env = base_env(root.path);
    env["DISPLAY"] = test_display();
    const std::string shot = root / "shot.png";
    const ProcessResult result = run({program, "--screenshot", shot}, env);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(shot).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The module's constructor runs as whoever starts the program: it is loaded only when it and its folder
// belong to root or that user and no one else may write them; a refusal says why and loads nothing.
TEST(WindowModule, LoadedOnlyWhenItAndItsFolderAreRootsOrTheCallersAlone) {
    REQUIRE_ROOT();
    const std::string setpriv = "/usr/bin/setpriv";
    if (access(setpriv.c_str(), X_OK) != 0) {
        if (running_in_ci()) FAIL() << "setpriv is missing; scripts/deps.sh test";
        GTEST_SKIP() << "setpriv is missing";
    }
    constexpr uid_t third_uid = 1;  // neither root nor the other user
    struct Case {
        const char* what;
        uid_t runs_as, module_owner, folder_owner;
        mode_t module_mode, folder_mode;
        bool link;      // the module's name is a link to it
        std::string why;  // empty: loaded
    };
    const Case cases[] = {
        {"root's", 0, 0, 0, 0755, 0755, false, ""},
        {"the caller's", other_uid, other_uid, other_uid, 0755, 0755, false, ""},
        {"root's, for another caller", other_uid, 0, 0, 0644, 0755, false, ""},
        {"a folder anyone may write", 0, 0, 0, 0755, 0777, false, "its folder F may be written by other users (mode 0777)"},
        {"a sticky shared folder", 0, 0, 0, 0755, 01777, false, "its folder F may be written by other users (mode 1777)"},
        {"a folder its group may write", 0, 0, 0, 0755, 0775, false, "its folder F may be written by other users (mode 0775)"},
        {"a module anyone may write", 0, 0, 0, 0757, 0755, false, "it may be written by other users (mode 0757)"},
        {"another user's module", 0, other_uid, 0, 0755, 0755, false, "it belongs to uid 65534, neither root nor you"},
        {"another user's folder", 0, 0, other_uid, 0755, 0755, false, "its folder F belongs to uid 65534, neither root nor you"},
        {"a third user's module", other_uid, third_uid, other_uid, 0755, 0755, false, "it belongs to uid 1, neither root nor you"},
        {"a link", 0, 0, 0, 0755, 0755, true, "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        chmod(root.path.c_str(), 0755);
        const std::string program = install_program(root.path);
        const fs::path module = installed_module(root.path);
        const std::string folder = module.parent_path();
        fs::create_directories(folder);
        const fs::path real = c.link ? fs::path(root / "real.so") : module;
        fs::copy_file(WIRETALLY_MODULE, real);
        if (c.link) fs::create_symlink(real, module);
        ASSERT_EQ(chown(real.c_str(), c.module_owner, c.module_owner), 0);
        ASSERT_EQ(chmod(real.c_str(), c.module_mode), 0);
        ASSERT_EQ(chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
        const std::string user = std::to_string(c.runs_as);
        Env env = base_env(root.path);
        env["DISPLAY"] = ":65000";  // nobody listens: a module that loads then fails at the display
        const ProcessResult r =
            run({setpriv, "--reuid=" + user, "--regid=" + user, "--clear-groups", program}, env);
        EXPECT_EQ(r.status, 1);
        if (c.why.empty()) {
            EXPECT_EQ(r.err, "wiretally: cannot open display\n");
        } else {
            std::string why = c.why;
            if (why.find("folder F") != std::string::npos) why.replace(why.find("folder F") + 7, 1, folder);
            EXPECT_EQ(r.err, "wiretally: cannot open the window: " + module.string() + " is not loaded: " + why + "\n");
        }
    }
}

}  // namespace
