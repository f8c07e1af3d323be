// What the window tells window managers and task bars about itself: its class, its title in UTF-8, the
// process and the machine it runs on. Set before it is mapped; it draws nothing.
#pragma once
#include <X11/Xlib.h>

inline constexpr const char* window_instance_name = "wiretally";
inline constexpr const char* window_class_name = "Wiretally";

// WM_CLASS, _NET_WM_NAME (UTF8_STRING), _NET_WM_PID and WM_CLIENT_MACHINE.
void set_window_identity(Display* display, Window window, const char* title);
