// Which bounding spheres the view leaves out, and how near a ghost may come before it fades.
#include <gtest/gtest.h>

#include "render/bike_fade.h"
#include "render/view_cull.h"

namespace {

// A camera at the origin looking along -z with a 90 degree view across and 60 up and down
// (half-extents 1 and tan 30), planes at 0.25 and 1000 ft.
ViewVolume straight_ahead() {
  return {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0, 0.57735, 0.25f, 1000};
}

TEST(ViewCull, SpheresWhollyOutsideTheViewAreLeftOut) {
  struct Case {
    const char* what;
    float c[3];
    float r;
    bool outside;
  };
  const Case cases[] = {
      {"ahead", {0, 0, -50}, 6, false},
      {"behind", {0, 0, 20}, 6, true},
      {"behind, but reaching past the near plane", {0, 0, 5}, 6, false},
      {"beyond the far plane", {0, 0, -1010}, 6, true},
      {"straddling the far plane", {0, 0, -1004}, 6, false},
      {"past the right side", {70, 0, -50}, 6, true},
      {"touching the right side from outside", {57, 0, -50}, 6, false},  // 7 ft past x = 50, 4.9 ft from the plane
      {"past the left side", {-70, 0, -50}, 6, true},
      {"above the top", {0, 40, -50}, 6, true},
      {"below the bottom, reaching in", {0, -33, -50}, 6, false},
  };
  const ViewVolume v = straight_ahead();
  for (const Case& c : cases) EXPECT_EQ(sphere_outside_view(v, c.c, c.r), c.outside) << c.what;
}

TEST(ViewCull, TheCameraRotationTurnsTheView) {
  // Looking along +x: right is +z, back is -x.
  ViewVolume v = straight_ahead();
  const float rot[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  std::copy(rot, rot + 9, v.rot);
  const float ahead[3] = {50, 0, 0}, old_ahead[3] = {0, 0, -50};
  EXPECT_FALSE(sphere_outside_view(v, ahead, 6));
  EXPECT_TRUE(sphere_outside_view(v, old_ahead, 6));
}

TEST(GhostFade, OpaqueAtTheFadeDistanceUnseenAtHalfOfIt) {
  struct Case {
    float d, fade_distance, fade;
  };
  const Case cases[] = {
      {10, 10, 1}, {25, 10, 1}, {5, 10, 0}, {2, 10, 0}, {7.5f, 10, 0.5f}, {0, 0, 0}, {3, 0, 1},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ghost_fade(c.d, c.fade_distance), c.fade) << c.d << " of " << c.fade_distance;
}

}  // namespace
