// Pictures the generator paints: ground tiles, sky, track objects, flaggers, the track map and
// the shaded overview. Pixels are top row first, channels R, G, B (and A).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/data/course.h"
#include "tools/data/dataset.h"
#include "tools/data/ground.h"
#include "tools/data/track_design.h"

struct Picture {
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, depth = 0;
};

// Seamless value noise in 0..1 with the given period in cells (tiles with itself).
float picture_noise(float x, float y, int period, int salt);

// A normal map of a relief: heights in px (width x height, top row first, x right, y down)
// give each texel (dh/dx, -dh/dy, 1) scaled by strength in x and y, normalised and stored as
// (n + 1) / 2. That is the normal in the tangent frame the lit programs build from a model's
// texture coordinates: its first axis runs towards lower x and its second down the picture
// (for a mapping that is not mirrored). Slopes are taken within tiles of `tile` px, so the
// swatches of an atlas keep their own relief.
Picture picture_normal_map(const std::vector<float>& heights, int width, int height, int tile, float strength);

// Average colour of each ground tile kind as painted, for the map and overview.
void picture_tile_colour(int tile, uint8_t rgb[3]);

// Adds the ground tile textures, roost sprite, the title picture, the HUD's tach, shifter and pit
// board, lens flare, trees, banners, crowd, hay bale texture and flagger pictures.
void pictures_add_assets(DataSet* set);
// Adds one sky: its five cube faces and its reflection map.
void pictures_add_sky(const SkyDesign& sky, DataSet* set);

// The HUD map: the field seen from above, x to the right and z downward, track opaque.
Picture picture_track_map(const Course& course, const Ground& ground, int size);
// A large shaded view of the whole field with the ground colours, shading, the trees and
// banners of the track's "billboards" and its hay bales.
Picture picture_overview(const Course& course, const Ground& ground, const std::vector<uint8_t>& shading,
                         const DataSet& set, int size);

// The program's icon, size x size with alpha: a bike in the air over a dirt hill on a rounded
// square.
Picture picture_icon(int size);

// PNG bytes of a picture (depth 1, 3 or 4).
std::vector<uint8_t> picture_png(const Picture& picture);
