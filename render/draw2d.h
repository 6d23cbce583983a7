// The GL side of flat drawing: the fonts as textures, text with colour escapes, shadows and
// centring, the 2D coordinate set-ups laid over the frame's projection, and rectangles.
#pragma once

#include "render/font.h"

// Loads the main font ("@font.png", '!'..'~') and uploads it, and the two plate digit fonts
// ("@numbers.png", "@numbers-condensed.png") kept as images. Needs the GL context.
void fonts_init();
// Deletes the main font's texture and frees the images; text draws nothing afterwards.
void fonts_free();

// Text in glyph-height units from the current origin, lines going down. Nothing is drawn for
// text that is empty or only white space, or without the main font's texture.
void text_draw(float r, float g, float b, float a, const char* text, int state);
void text_draw_rgba(float r, float g, float b, float a, const char* text);
void text_draw_white(const char* text);
// A dark shadow at (+1/16, -1/16) under the text.
void text_draw_shadow(float r, float g, float b, float a, const char* text);
void text_draw_shadow_grey(const char* text);
// Centred between x0 and x1, with and without shadow; right-aligned at x_right with shadow.
void text_draw_centred(float r, float g, float b, float a, float x0, float x1, const char* text);
void text_draw_centred_shadow(float r, float g, float b, float a, float x0, float x1, const char* text);
void text_draw_right_shadow(float r, float g, float b, float a, float x_right, const char* text);

// Where an overlay puts its coordinates: the top-left corner of the window in overlay units,
// and pixels per unit (y negative: units go up, pixels go down).
struct OverlayFrame {
  float origin_x, origin_y;
  float pixels_x, pixels_y;
};
// A virtual 4:3 screen s units high, centred in the window (side margins on a wide window, bands
// above and below on a tall one), y up, origin at its top-left corner, then moved by (x, y).
// Depth test, culling, lighting and fog are off until overlay_end.
OverlayFrame overlay_begin(float s, float x, float y);
// s text lines over the window height, the first baseline one unit below the top, x = 0 at the
// left edge.
void overlay_begin_plain(float s);
// Moves the origin by (dx, dy) and adds the same to the caller's cursor.
void overlay_move(float cursor[2], float dx, float dy);
void overlay_end();

// Where a point of the current 2D coordinates lands in the window, in pixels from the top-left
// corner (the pointer's coordinates).
void overlay_to_pixels(float x, float y, float* px, float* py);

struct RectColor {
  float r, g, b, a;
};
// A translucent filled rectangle; blending is off afterwards.
void rect_fill(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
void rect_fill_color(const RectColor& color, float x0, float y0, float x1, float y1);
// A filled box with a border band of 1/8 unit around it, denser where the bands overlap.
void rect_frame(const RectColor& color, float x0, float y0, float x1, float y1);
// The unset colour (-1, -1, -1, -1).
void rect_color_unset(RectColor& color);

// A texture over the rectangle (x0, y0) bottom-left to (x1, y1), its top row at y1.
void picture_draw(unsigned texture, float x0, float y0, float x1, float y1, float alpha);
// The part of the texture from (s0, t0) at its top left to (s1, t1) over the rectangle.
void picture_draw_part(unsigned texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                       float t1, float alpha);
// The mouse pointer: an outlined arrow with its tip at (x, y) window pixels from the top-left
// corner, size pixels tall, so it reads over any colour.
void pointer_draw(float x, float y, float size);
