#include "shell/draw_options.h"

#include "draw/look.h"
#include "draw/render.h"
#include "draw/style.h"

namespace {

// The command line's choice wins over the environment's; of either, only the two exact words "immediate"
// and "dirty" pick another mode than retained.
RenderMode chosen_mode(const CommonOptions& given) {
    if (given.prerender) return render_retained;
    const std::string& word =
        given.render_mode_text.empty() ? given.environment.render_mode : given.render_mode_text;
    if (word == "immediate") return render_immediate;
    if (word == "dirty") return render_dirty;
    return render_retained;
}

}  // namespace

void apply_draw_options(const CommonOptions& given) {
    current_theme = given.theme;
    render_mode() = chosen_mode(given);
    set_cache_disabled(given.environment.no_cache);
    rounded_look_switched_off = given.environment.rounded_off;
    configure_rounded_look(given.theme);
}
