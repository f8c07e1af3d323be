// The window module's entry: everything that talks to X lives behind it, loaded only when a window opens.
#include <type_traits>

#include <X11/Xlib.h>

#include "app/window_entry.h"
#include "gui/main_window.h"
#include "shell/draw_options.h"
#include "shell/options.h"

extern "C" __attribute__((visibility("default"))) int wiretally_run_window(const CommonOptions* given) {
    XInitThreads();  // the sampler thread shares the GUI's display connection; before any other Xlib call
    options = *given;
    apply_draw_options(options);
    return run_gui();
}

// The loader looks the entry up by this type.
static_assert(std::is_same_v<decltype(&wiretally_run_window), WindowEntry>);
