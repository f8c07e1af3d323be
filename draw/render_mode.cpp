#include <cstdlib>
#include <cstring>

#include "draw/render.h"

namespace {

// Only the two exact words pick another mode; every other value, and no variable, means retained.
RenderMode mode_from_environment() {
    const char* value = std::getenv("TARNKIT_RENDER_MODE");
    if (!value) return render_retained;
    if (std::strcmp(value, "immediate") == 0) return render_immediate;
    if (std::strcmp(value, "dirty") == 0) return render_dirty;
    return render_retained;
}

}  // namespace

RenderMode& render_mode() {
    // Read once: the mode is fixed for the run, and the command line overwrites it through this reference.
    static RenderMode mode = mode_from_environment();
    return mode;
}
