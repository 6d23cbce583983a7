// The HUD on a real GL context: the lean indicator is a slim band at the rim of its circle,
// spanning the lean from a light mark at the horizontal, and leaves the middle of the view alone; the track
// map's marks, the ghost's faded and apart from the riders' colours.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gl_window.h"
#include "ui/hud.h"

namespace {

constexpr int VIEW = 128;
constexpr float PI = 3.14159265358979f;

// One unit a pixel, the origin in the lower left corner, no depth test.
void pixel_view() {
  glViewport(0, 0, VIEW, VIEW);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, VIEW, 0, VIEW, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
}

// No lean, the lean 0.5 rad (black) and 0.7 rad (red) to the right, -0.5 rad to the left, drawn
// round the frame's centre with a radius of 60 pixels over grey. Angles are clockwise from
// straight up; a lean to the right spans from the left horizontal upwards.
TEST(HudGl, TheLeanWedgeIsASlimBandAtTheRim) {
  VantWindow* window = gl_test_window("hud test", VIEW, VIEW, 24, 24);
  SK_NEED_GL_WINDOW(window);
  pixel_view();
  const float centre = VIEW / 2.0f, radius = 60;
  struct Case {
    float lean;
    bool red;
  };
  for (const Case& c : {Case{0, false}, Case{0.5f, false}, Case{0.7f, true}, Case{-0.5f, false}}) {
    SCOPED_TRACE(c.lean);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    hud_lean_wedge_draw(c.lean, centre, centre, radius, 1);
    std::vector<uint8_t> rgb(VIEW * VIEW * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, VIEW, VIEW, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    auto at = [&](float angle, float r) {
      const int x = int(std::lround(centre + std::sin(angle) * r)), y = int(std::lround(centre + std::cos(angle) * r));
      return &rgb[(size_t(y) * VIEW + size_t(x)) * 3];
    };
    // Light marks at both horizontals, whatever the lean: without them a short band read as a
    // post standing on the track.
    for (float side : {-1.0f, 1.0f}) {
      uint8_t mark = 0;  // a line a pixel wide, on whichever row the horizontal falls
      for (int dy : {-1, 0, 1}) {
        const int x = int(std::lround(centre + side * radius * 0.97f)), y = int(centre) + dy;
        mark = std::max(mark, rgb[(size_t(y) * VIEW + size_t(x)) * 3 + 1]);
      }
      EXPECT_GT(mark, 190) << "mark on side " << side;
    }
    if (c.lean == 0) continue;
    const float from = c.lean >= 0 ? -PI / 2 : PI / 2;  // the horizontal it starts at
    const float inside = from + c.lean / 2, outside = from - c.lean / 2;
    // Its rim a light line.
    uint8_t rim = 0;
    for (float r : {radius - 1, radius, radius + 1}) rim = std::max(rim, at(inside, r)[1]);
    EXPECT_GT(rim, 190) << "light rim";
    // The band, a few pixels in from the rim, within the lean.
    const uint8_t* band = at(inside, radius * 0.97f);
    EXPECT_LT(band[1], 100) << "darkened";
    EXPECT_EQ(band[0] > band[1] + 40, c.red) << int(band[0]) << " " << int(band[1]);
    // Inside the band and beyond the lean the view is untouched.
    for (float r : {radius * 0.2f, radius * 0.5f, radius * 0.7f, radius * 0.9f}) {
      const uint8_t* p = at(inside, r);
      EXPECT_EQ(p[1], 128) << "at " << r / radius << " of the radius";
    }
    EXPECT_EQ(at(outside, radius * 0.97f)[1], 128) << "beyond the lean";
  }
  vant_window_destroy(window);
}

// Each mark alone over grey on a map filling the view, its track 128 ft across, at map_scale
// 0.25 (so the marks are four times their size at 1): a bike's square 8 pixels from its centre
// to its side, a rider's 4. The ghost lets the map show through it, bike-sized.
TEST(HudGl, TheMapMarksTheGhostFadedAndTheRidersInTheirColours) {
  VantWindow* window = gl_test_window("hud test", VIEW, VIEW, 24, 24);
  SK_NEED_GL_WINDOW(window);
  pixel_view();
  const MapFrame frame{0, float(VIEW), float(VIEW), float(VIEW), 0.25f};
  struct Case {
    const char* what;
    MapMark mark;
    int r, g, b;  // at its centre, over grey 128
    int half;     // pixels
  } cases[] = {
      {"bike", MAP_MARK_BIKE, 0, 0, 0, 8},         {"finished", MAP_MARK_FINISHED, 64, 64, 64, 4},
      {"leader", MAP_MARK_LEADER, 0, 255, 0, 4},   {"rider", MAP_MARK_RIDER, 255, 255, 255, 4},
      {"ghost", MAP_MARK_GHOST, 189, 197, 204, 8},
  };
  // The mark at track x 40, z 80: pixel column 40, row 48 from the bottom.
  const int x = 40, y = 48;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    hud_map_mark_draw(frame, float(x), float(VIEW - y), c.mark);
    std::vector<uint8_t> rgb(VIEW * VIEW * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, VIEW, VIEW, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    auto near = [&](int px, int py, int r, int g, int b) {
      const uint8_t* p = &rgb[(size_t(py) * VIEW + size_t(px)) * 3];
      return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
    };
    EXPECT_TRUE(near(x, y, c.r, c.g, c.b));
    EXPECT_TRUE(near(x + c.half - 1, y, c.r, c.g, c.b)) << "inside its side";
    EXPECT_TRUE(near(x + c.half + 1, y, 128, 128, 128)) << "beyond its side";
    EXPECT_TRUE(near(x, y + c.half + 1, 128, 128, 128)) << "beyond its top";
  }
  vant_window_destroy(window);
}

}  // namespace
