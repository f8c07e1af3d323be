// Capturing the window into a PNG file: a settle before each read-back, up to three tries while the window
// is still solid black, X pixels to RGB bytes, then the PNG writer.
#pragma once
#include <cstdint>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

inline constexpr int capture_tries = 3;
inline constexpr unsigned capture_settle_microseconds = 300000;  // lets pending drawing reach the server

// The caller holds the display lock. False with the message set on failure. stop_fd (a stop signal's
// wake-up pipe), when at least 0, ends a wait for the reader of a FIFO of ours as a failure.
bool take_screenshot(Display* display, Window window, const std::string& path, std::string& error, int stop_fd = -1);

// Bits 16-23, 8-15 and 0-7 of each pixel as red, green and blue into width * height * 3 bytes. Reads the
// common 32-bit layouts straight from the image data, anything else through XGetPixel.
void image_to_rgb(XImage* image, uint8_t* rgb);
// The same, always one XGetPixel per pixel: the reference the direct path must match.
void image_to_rgb_by_pixel(XImage* image, uint8_t* rgb);
