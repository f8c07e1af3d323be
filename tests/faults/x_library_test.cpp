// libX11 gone from the system (an empty file bound over it in a private mount namespace): the window fails
// with one line naming the library and its package, while the console records and reports as before.
#include <dlfcn.h>
#include <link.h>

#include <string>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include "faults/isolation.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

// The file the dynamic loader opens for libX11.so.6, as this process (linked with it) has it.
std::string loaded_libx11() {
    void* handle = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    return map->l_name;
}

}  // namespace

TEST(MissingXLibrary, WindowFailsWithOneLineAndTheConsoleWorks) {
    const std::string libx11 = loaded_libx11();
    ASSERT_FALSE(libx11.empty());
    TempDir home;
    const auto hide_libx11 = [&] { return mount("/dev/null", libx11.c_str(), nullptr, MS_BIND, nullptr) == 0; };
    const std::map<std::string, std::string> display = {{"DISPLAY", ":0"}};

    IsolatedResult window = run_wiretally_isolated(hide_libx11, {}, home.path, home.path, display);
    REQUIRE_ISOLATION(window);
    EXPECT_EQ(window.status, 1);
    EXPECT_EQ(window.out, "");
    EXPECT_EQ(window.err, "wiretally: cannot open the window: libX11.so.6 is missing (install the package libx11-6)\n");

    const std::string log = home / "traffic.csv";
    IsolatedResult once = run_wiretally_isolated(hide_libx11, {"--once", "--file", log}, home.path, home.path, display);
    EXPECT_EQ(once.status, 0) << once.err;
    IsolatedResult today = run_wiretally_isolated(hide_libx11, {"--today", "--file", log}, home.path, home.path, display);
    EXPECT_EQ(today.status, 0) << today.err;
    EXPECT_NE(today.out.find("lo"), std::string::npos) << today.out;
}
