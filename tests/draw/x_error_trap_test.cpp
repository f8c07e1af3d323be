// The error trap: errors of the trapped requests are recorded, earlier errors still reach the previous
// handler, and the previous handler is back afterwards.
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "x_fixture.h"

#include "draw/x_error_trap.h"

namespace {

int outer_errors = 0;
int count_outer(Display*, XErrorEvent*) {
    ++outer_errors;
    return 0;
}

Window missing_window(Display* d) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(d, w);
    XSync(d, False);
    return w;
}

TEST(XErrorTrap, RecordsOnlyErrorsOfItsOwnRequestsAndRestoresTheHandler) {
    REQUIRE_X_SERVER();
    Display* d = shared_display();
    auto* original = XSetErrorHandler(count_outer);
    outer_errors = 0;
    const Window gone = missing_window(d);
    {
        XErrorTrap quiet(d);
        XMapWindow(d, DefaultRootWindow(d));  // harmless
        EXPECT_FALSE(quiet.failed());
    }
    XMapWindow(d, gone);  // an error still in flight when the next trap is set
    {
        XErrorTrap trap(d);
        EXPECT_EQ(outer_errors, 1) << "the earlier error belongs to the previous handler";
        XMapWindow(d, gone);
        EXPECT_TRUE(trap.failed());
    }
    EXPECT_EQ(outer_errors, 1);
    XMapWindow(d, gone);
    XSync(d, False);
    EXPECT_EQ(outer_errors, 2) << "the previous handler is back";
    EXPECT_EQ(XSetErrorHandler(original), count_outer);
}

}  // namespace
