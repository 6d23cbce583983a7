// The generator's fonts: the main text font and the two digit fonts for number plates, drawn
// from our own stroke designs into the marker-cell layout the font loader reads.
#pragma once

#include <cstdint>

#include "tools/data/dataset.h"

// Adds "font.png", "numbers.png" and "numbers-condensed.png".
void fonts_add_assets(DataSet* set);

// Draws text in the main font's strokes over an RGBA picture (width x height, top row first):
// the first glyph's capital top-left at (x, y) px, capitals cap_height px tall, in ink.
void fonts_draw_text(uint8_t* rgba, int width, int height, const char* text, float x, float y, float cap_height,
                     const uint8_t ink[3]);
// Width in px of text drawn so.
float fonts_text_width(const char* text, float cap_height);
