// Capturing the window into a PNG file.
#pragma once
#include <string>

#include <X11/Xlib.h>

// The caller holds the display lock. False with the message set on failure.
bool take_screenshot(Display* display, Window window, const std::string& path, std::string& error);
