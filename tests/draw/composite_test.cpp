// Compositing over an in-memory read-back in each pixel layout, against a plain per-pixel reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "draw/raster.h"

namespace {

// An XImage owned by the test, as XGetImage would hand it over, with row padding beyond the minimum so
// that a wrong stride shows.
struct LocalImage {
    // image.data points into this vector, so a copied LocalImage would still address the
    // original's bytes.
    std::vector<char> data;
    XImage image{};
};

// Fills the caller's object in place; the return type is void because ASSERT_NE returns from the
// function on failure.
void make_image(LocalImage& li, int width, int height, int bits_per_pixel, int byte_order) {
    XImage& im = li.image;
    im.width = width;
    im.height = height;
    im.format = ZPixmap;
    im.byte_order = byte_order;
    im.bitmap_unit = 32;
    im.bitmap_bit_order = byte_order;
    im.bitmap_pad = 32;
    im.depth = 24;
    im.bits_per_pixel = bits_per_pixel;
    // Bits are rounded up to whole 32-bit units, then 8 bytes are added: 10 pixels at 24 bits are
    // 240 bits, so 32 bytes, and the stride becomes 40.
    im.bytes_per_line = (width * bits_per_pixel + 31) / 32 * 4 + 8;
    im.red_mask = 0xff0000;
    im.green_mask = 0x00ff00;
    im.blue_mask = 0x0000ff;
    li.data.assign(static_cast<size_t>(im.bytes_per_line) * static_cast<size_t>(height), 0);
    im.data = li.data.data();
    // XInitImage picks the pixel accessors from the layout fields, so it has to come after they
    // are all set.
    ASSERT_NE(XInitImage(&im), 0);
}

ShapeImage sample_shape() {
    ShapeSpec s;
    s.width = 40;
    s.height = 20;
    s.radius = 8;
    s.border = 1;
    s.shadow_dy = 6;
    s.shadow_blur = 16;
    s.shadow_alpha = 0.45;
    // Red, green and blue differ at both ends of the gradient, so a swapped channel changes the
    // result.
    s.top = Rgb{250, 200, 10};
    s.bottom = Rgb{20, 90, 240};
    s.border_color = Rgb{5, 5, 5};
    return render_shape_alpha(s);
}

// XImage holds a plain function pointer, which cannot capture, so the counter and the wrapped
// accessor are globals.
int get_pixel_calls = 0;
unsigned long (*real_get_pixel)(XImage*, int, int) = nullptr;
unsigned long counting_get_pixel(XImage* image, int x, int y) {
    ++get_pixel_calls;
    return real_get_pixel(image, x, y);
}

TEST(CompositeRegion, EveryLayoutMatchesThePerPixelReference) {
    const ShapeImage shape = sample_shape();
    // A window of the image's middle that still takes in transparent, shadowed, edge and inner pixels.
    const int image_x = 5, image_y = 9, width = shape.width - 9, height = shape.height - 14;
    const struct {
        int bits_per_pixel, byte_order;
        bool direct;
    } layouts[] = {{32, LSBFirst, true}, {32, MSBFirst, false}, {24, LSBFirst, false}, {24, MSBFirst, false}};
    // The fixed seed gives the same backdrops on every run.
    std::mt19937 random(7);
    for (const auto& layout : layouts) {
        SCOPED_TRACE(testing::Message() << layout.bits_per_pixel << " bpp, order " << layout.byte_order);
        LocalImage screen;
        make_image(screen, width, height, layout.bits_per_pixel, layout.byte_order);
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) XPutPixel(&screen.image, i, j, random() & 0xffffff);
        // Garbage in the top byte of a 32-bit word must not reach the result.
        if (layout.bits_per_pixel == 32) {
            // XPutPixel stored values below 2^24, so the unused byte is set by hand: byte 3 of
            // each word when the least significant comes first, byte 0 otherwise.
            for (int j = 0; j < height; ++j) {
                char* row = screen.data.data() + static_cast<size_t>(j) * screen.image.bytes_per_line;
                for (int i = 0; i < width; ++i) row[i * 4 + (layout.byte_order == LSBFirst ? 3 : 0)] = '\x5a';
            }
        }
        // Saved anew for each layout, and before the swap, or the counting wrapper would call
        // itself.
        real_get_pixel = screen.image.f.get_pixel;
        screen.image.f.get_pixel = counting_get_pixel;
        get_pixel_calls = 0;
        // A pixel that composite_region leaves unwritten keeps this value rather than passing as
        // black.
        std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0xdeadbeef);
        composite_region(shape, image_x, image_y, &screen.image, out.data());
        if (layout.direct) {
            EXPECT_EQ(get_pixel_calls, 0) << "the 32-bit little-endian layout is read directly";
        } else {
            // Exactly one read per pixel, including those the shape covers fully or not at all.
            EXPECT_EQ(get_pixel_calls, width * height);
        }
        screen.image.f.get_pixel = real_get_pixel;

        int partial = 0;
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
                // The shape is indexed by its own width, the output by the window's: output pixel
                // 0,0 pairs with shape pixel 5,9.
                const uint32_t src =
                    shape.pixels[static_cast<size_t>(image_y + j) * shape.width + static_cast<size_t>(image_x + i)];
                const uint32_t dst = static_cast<uint32_t>(XGetPixel(&screen.image, i, j));
                const uint32_t a = src >> 24;
                partial += a > 0 && a < 255;
                ASSERT_EQ(out[static_cast<size_t>(j) * width + i], composite_pixel(src, dst & 0xffffff))
                    << i << "," << j;
            }
        }
        // Without partial alpha in the window, the comparison would pass without testing any
        // blending.
        EXPECT_GT(partial, 0);
    }
}

}  // namespace
