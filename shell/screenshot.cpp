#include "shell/screenshot.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

#include "draw/x_error_trap.h"
#include "shell/png.h"

namespace {

// Reads the pixels of a 32-bit ZPixmap directly. XGetPixel masks a pixel to its depth, which for a depth
// of 24 or more never touches bits 0-23, so taking the three low bytes is exactly its result.
bool direct_32bit(XImage* image, uint8_t* rgb) {
    if (image->format != ZPixmap || image->bits_per_pixel != 32 || image->depth < 24) return false;
    const bool lsb = image->byte_order == LSBFirst;
    const int r = lsb ? 2 : 1, g = lsb ? 1 : 2, b = lsb ? 0 : 3;
    for (int y = 0; y < image->height; ++y) {
        const auto* src = reinterpret_cast<const uint8_t*>(image->data) +
                          static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line);
        uint8_t* dst = rgb + static_cast<size_t>(y) * static_cast<size_t>(image->width) * 3;
        for (int x = 0; x < image->width; ++x, src += 4, dst += 3) {
            dst[0] = src[r];
            dst[1] = src[g];
            dst[2] = src[b];
        }
    }
    return true;
}

// One read-back of the window: false when the server refused it.
bool capture(Display* display, Window window, int width, int height, std::vector<uint8_t>& rgb) {
    XImage* image = nullptr;
    {
        // A window that is not viewable or reaches past the screen makes XGetImage fail with an X error,
        // which Xlib's default handler would answer by ending the process without the shutdown row.
        XErrorTrap trap(display);
        image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          AllPlanes, ZPixmap);
        if (trap.failed() && image) {
            XDestroyImage(image);
            image = nullptr;
        }
    }
    if (!image) return false;
    rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    image_to_rgb(image, rgb.data());
    XDestroyImage(image);
    return true;
}

}  // namespace

void image_to_rgb_by_pixel(XImage* image, uint8_t* rgb) {
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            *rgb++ = static_cast<uint8_t>(pixel >> 16);
            *rgb++ = static_cast<uint8_t>(pixel >> 8);
            *rgb++ = static_cast<uint8_t>(pixel);
        }
    }
}

void image_to_rgb(XImage* image, uint8_t* rgb) {
    if (!direct_32bit(image, rgb)) image_to_rgb_by_pixel(image, rgb);
}

// The server reads a window back only while it is viewable and wholly on the screen. Asking anyway is not
// safe even with a trap: the refusal can reach the GUI thread's event reader first, and Xlib then ends the
// process with an I/O error, so such a window is refused here without sending the request.
bool readable_on_screen(Display* display, Window window, const XWindowAttributes& attributes) {
    if (attributes.map_state != IsViewable || !attributes.screen) return false;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child)) return false;
    return x >= 0 && y >= 0 && x + attributes.width <= WidthOfScreen(attributes.screen) &&
           y + attributes.height <= HeightOfScreen(attributes.screen);
}

bool take_screenshot(Display* display, Window window, const std::string& path, std::string& error, int stop_fd) {
    XWindowAttributes attributes{};
    {
        XErrorTrap trap(display);
        if (!XGetWindowAttributes(display, window, &attributes) || trap.failed() ||
            !readable_on_screen(display, window, attributes)) {
            error = "XGetImage failed";
            return false;
        }
    }
    const int width = attributes.width, height = attributes.height;
    std::vector<uint8_t> rgb;
    for (int attempt = 0; attempt < capture_tries; ++attempt) {
        XSync(display, False);
        usleep(capture_settle_microseconds);
        if (!capture(display, window, width, height, rgb)) {
            error = "XGetImage failed";
            return false;
        }
        const bool solid_black = std::all_of(rgb.begin(), rgb.end(), [](uint8_t v) { return v == 0; });
        if (!solid_black) return write_png(path, width, height, rgb, error, stop_fd);
    }
    error = "screenshot is solid black after retries";
    return false;
}
