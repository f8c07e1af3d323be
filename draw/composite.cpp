// Compositing a shape image over pixels read back from the screen or known to the client. Client-side
// only: the read-back XImage is already in memory, and no request is sent from here.
#include <X11/Xutil.h>

#include "draw/raster.h"

namespace {

uint32_t load_lsb_first(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t composite_pixel(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    if (a == 255) return src & 0xffffff;
    if (a == 0) return dst & 0xffffff;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = (src >> shift) & 0xff, d = (dst >> shift) & 0xff;
        out |= ((s * a + d * (255 - a)) / 255) << shift;
    }
    return out;
}

void composite_region(const ShapeImage& image, int image_x, int image_y, const XImage* screen, uint32_t* out) {
    const int width = screen->width, height = screen->height;
    // The usual layout of a 24-bit TrueColor read-back: 32-bit little-endian words, read straight from the
    // buffer instead of one XGetPixel call per pixel.
    const bool direct = screen->bits_per_pixel == 32 && screen->byte_order == LSBFirst;
    for (int j = 0; j < height; ++j) {
        const uint32_t* src =
            &image.pixels[static_cast<size_t>(image_y + j) * static_cast<size_t>(image.width) +
                          static_cast<size_t>(image_x)];
        uint32_t* dst = out + static_cast<size_t>(j) * static_cast<size_t>(width);
        if (direct) {
            const auto* row = reinterpret_cast<const unsigned char*>(screen->data) +
                              static_cast<size_t>(j) * static_cast<size_t>(screen->bytes_per_line);
            for (int i = 0; i < width; ++i) dst[i] = composite_pixel(src[i], load_lsb_first(row + 4 * i));
        } else {
            XImage* readable = const_cast<XImage*>(screen);
            for (int i = 0; i < width; ++i)
                dst[i] = composite_pixel(src[i], static_cast<uint32_t>(XGetPixel(readable, i, j)));
        }
    }
}

void composite_words(const ShapeImage& image, int image_x, int image_y, int width, int height,
                     const uint32_t* backdrop, uint32_t* out) {
    for (int j = 0; j < height; ++j) {
        const uint32_t* src =
            &image.pixels[static_cast<size_t>(image_y + j) * static_cast<size_t>(image.width) +
                          static_cast<size_t>(image_x)];
        const size_t row = static_cast<size_t>(j) * static_cast<size_t>(width);
        for (int i = 0; i < width; ++i) out[row + i] = composite_pixel(src[i], backdrop[row + i]);
    }
}
