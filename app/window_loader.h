// Opens the window through the window module (dlopen), so that the console links and loads no X library.
#pragma once
#include "shell/options.h"

// The module's exit status; 1 with one line on stderr naming what is missing (the module or libX11) and the
// package that provides it.
int run_window(const CommonOptions& given);
