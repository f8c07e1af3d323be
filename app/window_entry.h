// The one function the window module exports, shared by the module and the program that loads it. Both come
// from the same build, so the options record passes as it is.
#pragma once

struct CommonOptions;

inline constexpr const char* window_module_file = "wiretally-gui.so";
inline constexpr const char* window_entry_name = "wiretally_run_window";
// The window's whole life; returns the exit status.
using WindowEntry = int (*)(const CommonOptions* given);
