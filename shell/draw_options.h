// What the parsed common options set in the drawing kit: the render mode, the theme and its rounded look,
// the caches. The parser touches no drawing state, so the console needs no X; the window applies these
// before it opens.
#pragma once
#include "shell/options.h"

void apply_draw_options(const CommonOptions& given);
