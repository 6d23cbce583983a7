// The rider view's eye on the rider body: its height blend and the tip of the view downwards.
#include <cmath>

#include <gtest/gtest.h>

#include "core/view_camera.h"
#include "physics/bike.h"
#include "physics/world.h"

namespace {

TEST(RiderView, EyeHeightAndAngleOnTheRiderBody) {
  physics_world_create();
  Bike* bike = bike_create("crf450(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(bike, nullptr);
  const dBodyID rider = bike->bodies[BODY_RIDER];
  const dReal* r = dBodyGetRotation(rider);
  struct Case {
    float height, angle_deg;
    float eye[3];  // rider-body coordinates
  };
  const Case cases[] = {
      {0, 0, {0, 0.5f, -0.4f}},
      {1, 0, {0, 1.0583829879760742f, -1.1933695077896118f}},
      {0.5f, 40, {0, 0.77919149f, -0.79668475f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "height " << c.height << " angle " << c.angle_deg);
    const ViewCamera cam = rider_view(bike, c.height, c.angle_deg);
    dVector3 p;
    dBodyGetRelPointPos(rider, c.eye[0], c.eye[1], c.eye[2], p);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(cam.pos[i], p[i], 1e-5);
    // The right axis stays the body's; up and back turn about it by the angle, downwards.
    const float a = c.angle_deg * 3.14159265f / 180;
    for (int row = 0; row < 3; row++) {
      const double x = r[row * 4], y = r[row * 4 + 1], z = r[row * 4 + 2];
      EXPECT_NEAR(cam.rot[row * 3], x, 1e-5);
      EXPECT_NEAR(cam.rot[row * 3 + 1], y * std::cos(a) - z * std::sin(a), 1e-5);
      EXPECT_NEAR(cam.rot[row * 3 + 2], y * std::sin(a) + z * std::cos(a), 1e-5);
    }
  }
  // A positive angle tips the view down: the look direction (-back) points lower.
  EXPECT_LT(-rider_view(bike, 0, 30).rot[5], -rider_view(bike, 0, 0).rot[5]);
  bike_destroy(bike);
  physics_world_destroy();
}

}  // namespace
