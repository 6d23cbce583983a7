// The sun's glare: each lens flare of the lighting shows when its point on screen is bright sky
// with nothing nearer in front of it, fades out at the screen's edges and is drawn as additive
// sprites along the line through the screen centre.
#pragma once

#include <cstdint>

#include "render/view_cull.h"
#include "track/lighting.h"

// The frame as the flare test reads it back, one pixel at a time.
struct FlareReadback {
  int width, height;  // pixels
  // The colour of pixel (x, y), bottom row 0, as RGB bytes.
  void (*colour)(int x, int y, uint8_t rgb[3]);
  // The depth buffer value of pixel (x, y), 0 (near plane) to 1 (far plane).
  float (*depth)(int x, int y);
};

// The visibility (0..1) of a flare seen from the view; (sx, sy) receives its point on the plane at
// distance 1 in front of the camera, set whenever it lies in the view.
float lens_flare_visibility(const LensFlare& flare, const ViewVolume& view, const FlareReadback& frame, float* sx,
                            float* sy);

// Draws the lighting's flares over the finished frame (once everything else is drawn), unless
// enabled is false. Leaves the modelview the identity; depth test is left to always pass.
void lens_flares_draw(const ViewVolume& view, int width, int height, bool enabled);
