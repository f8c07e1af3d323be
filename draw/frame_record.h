// What the client knows of the pixels of the frame being drawn into the back buffer. Every request that
// draws into the frame goes through this record: a clear or a plain fill leaves known pixels, a rounded
// shape leaves pixels the rasteriser computed itself, anything else (text, lines, arcs) leaves its bounding
// rectangle unknown. The rasteriser then composites a partly transparent rectangle over known pixels
// without reading them back. Read frame_record_begin, then known_backdrop.
#pragma once
#include <cstdint>
#include <memory>

#include <X11/Xlib.h>

struct ShapeImage;

// Starts the record of a frame drawn into `drawable` (width x height): every pixel unknown. Only a
// drawable whose pixels are 24-bit TrueColor words red << 16 | green << 8 | blue is recorded.
void frame_record_begin(Display* display, Drawable drawable, int width, int height);
// Ends it: later requests into the drawable are not recorded, and nothing is known.
void frame_record_end();
// True while a frame into this drawable is recorded.
bool frame_recorded(Drawable drawable);

// Requests into the frame, told to the record. A drawable other than the recorded frame's is ignored.
// A rectangle filled with one pixel value through the GC; known only when the GC paints plainly (copy
// function, all planes, solid fill, no clip), else unknown.
void note_fill(Display* display, Drawable drawable, GC gc, unsigned long pixel, int x, int y, int width,
               int height);
// Pixels of a rectangle the client cannot know.
void note_unknown(Drawable drawable, int x, int y, int width, int height);
// A shape image whose top-left corner is at (x0, y0), drawn over the part (x, y, width, height).
void note_shape(Drawable drawable, std::shared_ptr<const ShapeImage> image, int x0, int y0, int x, int y,
                int width, int height);

// The frame's present 24-bit words of a rectangle, row by row without gaps, when every one is known.
bool known_backdrop(Drawable drawable, int x, int y, int width, int height, uint32_t* out);

// A part of the frame, x1 and y1 past the end.
struct FrameArea {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};
// True when one fill covered the whole rectangle and later requests touched only `drawn_on` of it
// (empty when none did): every pixel outside `drawn_on` holds the fill's word.
bool plain_backdrop(Drawable drawable, int x, int y, int width, int height, uint32_t& word,
                    FrameArea& drawn_on);

// For tests: when set, known_backdrop and plain_backdrop always fail, so every partly transparent
// pixel is read back.
extern bool frame_record_disabled;

// The drawing requests widgets and primitives make, each the Xlib call of the same name and its record.
void frame_fill_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                          unsigned height);
void frame_fill_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height,
                    int angle1, int angle2);
void frame_draw_line(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2);
void frame_draw_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                          unsigned height);
void frame_draw_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height,
                    int angle1, int angle2);
void frame_draw_string(Display* display, Drawable drawable, GC gc, const XFontStruct* font, int x, int y,
                       const char* text, int length);
