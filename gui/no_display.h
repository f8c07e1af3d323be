// The line for a window that no display can show. Free of X, so that the console's entry point, which must
// not load the window module for it, prints the same words as the window.
#pragma once

inline constexpr const char* no_display_message = "wiretally: cannot open display";
