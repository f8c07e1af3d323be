#include "draw/render.h"

RenderMode& render_mode() {
    // Fixed for the run once the options are applied, which write it through this reference.
    static RenderMode mode = render_retained;
    return mode;
}
