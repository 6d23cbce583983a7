// The HUD on a real GL context: the lean indicator is a slim band at the rim of its circle,
// spanning the lean from the horizontal, and leaves the middle of the view alone.
#include <GL/gl.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gl_window.h"
#include "ui/hud.h"

namespace {

constexpr int VIEW = 128;
constexpr float PI = 3.14159265358979f;

// The lean 0.5 rad (black) and 0.7 rad (red) to the right, -0.5 rad to the left, drawn round the
// frame's centre with a radius of 60 pixels over grey. Angles are clockwise from straight up; a
// lean to the right spans from the left horizontal upwards.
TEST(HudGl, TheLeanWedgeIsASlimBandAtTheRim) {
  VantWindow* window = gl_test_window("hud test", VIEW, VIEW, 24, 24);
  SK_NEED_GL_WINDOW(window);
  glViewport(0, 0, VIEW, VIEW);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, VIEW, 0, VIEW, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  const float centre = VIEW / 2.0f, radius = 60;
  struct Case {
    float lean;
    bool red;
  };
  for (const Case& c : {Case{0.5f, false}, Case{0.7f, true}, Case{-0.5f, false}}) {
    SCOPED_TRACE(c.lean);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    hud_lean_wedge_draw(c.lean, centre, centre, radius);
    std::vector<uint8_t> rgb(VIEW * VIEW * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, VIEW, VIEW, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    auto at = [&](float angle, float r) {
      const int x = int(std::lround(centre + std::sin(angle) * r)), y = int(std::lround(centre + std::cos(angle) * r));
      return &rgb[(size_t(y) * VIEW + size_t(x)) * 3];
    };
    const float from = c.lean >= 0 ? -PI / 2 : PI / 2;  // the horizontal it starts at
    const float inside = from + c.lean / 2, outside = from - c.lean / 2;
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

}  // namespace
