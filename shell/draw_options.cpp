#include "shell/draw_options.h"

#include "draw/look.h"
#include "draw/render.h"

namespace {

// A command-line choice always wins over the mode the environment gave.
void store_render_mode(const CommonOptions& given) {
    if (given.render_mode_text.empty() && !given.prerender) return;
    RenderMode mode = render_retained;
    if (given.render_mode_text == "immediate") mode = render_immediate;
    if (given.render_mode_text == "dirty") mode = render_dirty;
    if (given.prerender || given.render_mode_text == "prerender") mode = render_retained;
    render_mode() = mode;
}

}  // namespace

void apply_draw_options(const CommonOptions& given) {
    current_theme = given.theme;
    store_render_mode(given);
    configure_rounded_look(given.theme);
}
