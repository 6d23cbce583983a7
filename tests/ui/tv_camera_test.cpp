// The TV view's cameras: key-frame splines, hand-overs at the gates, aiming with its limits,
// the automatic field of view and steering by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/constants.h"
#include "core/console_commands.h"
#include "tests/race/course.h"
#include "ui/tv_camera.h"

namespace {

constexpr float PI = 3.14159265358979f;

CameraKey key(float x, float y, float z, const float q[4], float fov, int32_t tick) {
  CameraKey k{};
  k.pos[0] = x, k.pos[1] = y, k.pos[2] = z;
  for (int i = 0; i < 4; i++) k.rot[i] = q[i];
  k.fov = fov;
  k.tick = tick;
  return k;
}

// Quaternion of a turn by angle a about the y axis.
void yaw_quaternion(float a, float q[4]) {
  q[0] = 0, q[1] = std::sin(a / 2), q[2] = 0, q[3] = std::cos(a / 2);
}

// Four keys 10 ft apart along x at ticks 0, 100, 200, 300, each turned 0.5 rad further. Before
// the first key the camera sits on it and after the last on the last; between the inner keys
// the curve is the even line through them, the outer intervals ease in and out (no neighbour
// beyond them), and the field of view is linear.
TEST(KeyCamera, BeforeBetweenAndAfterTheKeys) {
  CameraKey keys[4];
  for (int k = 0; k < 4; k++) {
    float q[4];
    yaw_quaternion(0.5f * k, q);
    keys[k] = key(10.0f * k, 10, 0, q, 40 + 20.0f * k, 100 * k);
  }
  struct Case {
    int32_t tick;
    float x, fov;
    float yaw;  // -1: not checked
  } cases[] = {
      {-50, 0, 40, 0},      {0, 0, 40, 0},         {50, 3.75f, 50, -1}, {100, 10, 60, 0.5f},
      {150, 15, 70, 0.75f}, {250, 26.25f, 90, -1}, {300, 30, 100, 1.5f}, {100000, 30, 100, 1.5f},
  };
  for (const Case& c : cases) {
    float pos[3], rot[4], fov;
    keycam_pose(keys, 4, c.tick, pos, rot, &fov);
    EXPECT_NEAR(pos[0], c.x, 1e-4f) << c.tick;
    EXPECT_NEAR(pos[1], 10, 1e-4f) << c.tick;
    EXPECT_NEAR(fov, c.fov, 1e-3f) << c.tick;
    EXPECT_NEAR(rot[0] * rot[0] + rot[1] * rot[1] + rot[2] * rot[2] + rot[3] * rot[3], 1, 1e-5f) << c.tick;
    if (c.yaw >= 0) {
      EXPECT_NEAR(2 * std::atan2(rot[1], rot[3]), c.yaw, 2e-3f) << c.tick;
    }
  }
}

// A key stored as -q is the same rotation: half way between yaw 0.2 and yaw 0.6 given as the
// negated quaternion, the camera turns the short way to yaw 0.4, not through the long way round.
TEST(KeyCamera, QuaternionsAcrossTheHemisphere) {
  float a[4], b[4];
  yaw_quaternion(0.2f, a);
  yaw_quaternion(0.6f, b);
  for (float& v : b) v = -v;
  const CameraKey keys[2] = {key(0, 0, 0, a, 50, 0), key(0, 0, 0, b, 50, 128)};
  float pos[3], rot[4], fov;
  keycam_pose(keys, 2, 64, pos, rot, &fov);
  const float length = std::sqrt(rot[0] * rot[0] + rot[1] * rot[1] + rot[2] * rot[2] + rot[3] * rot[3]);
  EXPECT_NEAR(length, 1, 1e-5f);
  // The result lies on S's side and means yaw 0.4.
  EXPECT_LT(rot[3], 0);
  EXPECT_NEAR(2 * std::atan2(-rot[1], -rot[3]), 0.4f, 1e-3f);
}

TEST(KeyCamera, OneKeyAndEqualTicks) {
  float q[4];
  yaw_quaternion(0.3f, q);
  const CameraKey one[1] = {key(1, 2, 3, q, 45, 500)};
  float pos[3], rot[4], fov;
  keycam_pose(one, 1, 0, pos, rot, &fov);
  EXPECT_FLOAT_EQ(pos[2], 3);
  EXPECT_FLOAT_EQ(fov, 45);
  // Two keys at the same tick: the later one holds from there on.
  const CameraKey same[2] = {key(0, 0, 0, q, 30, 50), key(8, 0, 0, q, 70, 50)};
  keycam_pose(same, 2, 50, pos, rot, &fov);
  EXPECT_FLOAT_EQ(pos[0], 8);
  EXPECT_FLOAT_EQ(fov, 70);
}

TvCamera camera_at(float x, float y, float z, float fov, float autofovsize) {
  TvCamera c{};
  c.position[0] = x, c.position[1] = y, c.position[2] = z;
  c.fov = fov;
  c.autofovsize = autofovsize;
  return c;
}

const double NO_CONTROLS[9] = {};

// The target 100 ft away along +x from a camera looking along +z (yaw 0).
TvStepInputs aim_at(float x, float z, bool cut) {
  return TvStepInputs{NO_CONTROLS, {x, 0, z}, {0, 0, 0}, cut, true};
}

// On a cut the camera looks straight at the target and starts at its rates; the field of view
// follows autofovsize, and stays the camera's own without it.
TEST(TvCameraStep, CutLooksAtTheTarget) {
  struct Case {
    const char* what;
    float autofovsize;
    float fov;  // after the cut
  } cases[] = {
      {"fixed field of view", 0, 50},
      {"automatic field of view", 14, 2 * std::atan2(14.0f, 100.0f) * 180 / PI},
  };
  for (const Case& c : cases) {
    TvCamera camera = camera_at(0, 0, 0, 50, c.autofovsize);
    tv_camera_step(camera, aim_at(100, 0, true));
    EXPECT_NEAR(camera.work[TV_YAW], PI / 2, 1e-4f) << c.what;
    EXPECT_NEAR(camera.work[TV_PITCH], 0, 1e-4f) << c.what;
    EXPECT_NEAR(camera.fov, c.fov, 1e-3f) << c.what;
  }
}

// Without a cut the rates change by at most pi rad/s² x SIM_STEP per step, however far off
// the target is, until they reach the error they chase.
TEST(TvCameraStep, RatesAccelerateAtMostPi) {
  const float step = PI * static_cast<float>(SIM_STEP);
  struct Case {
    const char* what;
    float target[3];
    int work;  // the rate that moves
  } cases[] = {
      {"yaw to the right", {100, 0, 0}, TV_YAW_RATE},
      {"yaw behind", {0, 0, -100}, TV_YAW_RATE},
      {"pitch up", {0, 100, 10}, TV_PITCH_RATE},
      {"pitch down", {0, -100, 10}, TV_PITCH_RATE},
  };
  for (const Case& c : cases) {
    TvCamera camera = camera_at(0, 0, 0, 50, 0);
    TvStepInputs in = aim_at(0, 0, false);
    for (int k = 0; k < 3; k++) in.target[k] = c.target[k];
    float last = 0;
    for (int n = 1; n <= 40; n++) {
      tv_camera_step(camera, in);
      const float rate = camera.work[c.work];
      EXPECT_LE(std::fabs(rate - last), step * 1.0001f) << c.what << " step " << n;
      last = rate;
    }
    EXPECT_NEAR(std::fabs(last), 40 * step, 1e-3f) << c.what;  // still accelerating after 40 steps
  }
}

// Following a target that moves across the view: the target's own turn rate adds to the
// chase, so the error stays small once the rates have caught up.
TEST(TvCameraStep, FollowsAMovingTarget) {
  TvCamera camera = camera_at(0, 5, 0, 50, 0);
  TvStepInputs in{NO_CONTROLS, {-50, 0, 60}, {40, 0, 0}, true, true};
  tv_camera_step(camera, in);
  in.cut = false;
  float error = 0;
  for (int n = 0; n < 3 * TICKS_PER_SECOND; n++) {
    for (int k = 0; k < 3; k++) in.target[k] += in.velocity[k] * static_cast<float>(SIM_STEP);
    tv_camera_step(camera, in);
    error = std::fabs(std::atan2(in.target[0], in.target[2]) - camera.work[TV_YAW]);
  }
  EXPECT_LT(error, 0.05f);
}

// The automatic field of view moves towards its target by at most dt x (2 |difference| + 1)
// degrees a step.
TEST(TvCameraStep, FieldOfViewFollowsGradually) {
  TvCamera camera = camera_at(0, 0, 0, 50, 14);
  tv_camera_step(camera, aim_at(0, 100, false));
  const float target = 2 * std::atan2(14.0f, 100.0f) * 180 / PI;
  const float most = static_cast<float>(SIM_STEP) * (2 * (50 - target) + 1);
  EXPECT_NEAR(camera.fov, 50 - most, 1e-3f);
}

// By hand: full steer turns at 3 pi / 8 rad/s and full shift pitches at pi / 4 rad/s, reached
// under the same acceleration limit; nothing is aimed.
TEST(TvCameraStep, SteeringByHand) {
  double controls[9] = {};
  controls[0] = 1;
  controls[4] = -1;
  TvCamera camera = camera_at(0, 0, 0, 50, 14);
  for (int n = 0; n < 2 * TICKS_PER_SECOND; n++) tv_camera_step(camera, {controls, {100, 0, 0}, {}, false, false});
  EXPECT_NEAR(camera.work[TV_YAW_RATE], 3 * PI / 8, 1e-4f);
  EXPECT_NEAR(camera.work[TV_PITCH_RATE], -PI / 4, 1e-4f);
  EXPECT_FLOAT_EQ(camera.fov, 50);
  EXPECT_LT(camera.work[TV_PITCH], 0);
}

// gate_camera hands the view over at the checkpoint the rider has reached, folded into the
// lap; the free camera never switches, and neither does a camera already in place.
TEST(TvCameraSwitch, HandsOverAtTheGates) {
  course_set_sequential(2, 3);  // lap list 0 1 | 2 3 4
  for (int& c : gate_camera) c = -1;
  gate_camera[1] = 0;
  gate_camera[3] = 2;
  gate_camera[4] = 7;  // a camera the file never added
  struct Case {
    const char* what;
    int current, gates;
    int next;
    bool cut;
  } cases[] = {
      {"checkpoint 1 hands to camera 0", 1, 1, 0, true},
      {"already on camera 0", 0, 1, 0, false},
      {"checkpoint 3 on the second lap (gates 6 fold to 3)", 0, 6, 2, true},
      {"checkpoint 2 hands to nobody", 1, 2, 1, false},
      {"the free camera stays", -1, 1, -1, false},
      {"a camera outside the list stays put", 1, 4, 1, false},
  };
  for (const Case& c : cases) {
    bool cut = true;
    EXPECT_EQ(tv_camera_switch(c.current, 3, c.gates, &cut), c.next) << c.what;
    EXPECT_EQ(cut, c.cut) << c.what;
  }
  for (int& c : gate_camera) c = -1;
}

// The view's step aims a camera whose last aim is stale straight at the bike: after the view was
// away (a step without a bike), when another camera was chosen, or when the demo was rewound or
// skipped. Steps that carry on (the next tick, or the same one while paused) keep to the rate
// limits, so a bike that jumps is not yet in view. A camera settled on a bike ahead (yaw 0) sees
// the bike move to its right (yaw pi/2) on the step of each case.
TEST(TvViewStep, StaleAimCutsToTheBike) {
  tv_cameras.assign(2, camera_at(0, 0, 0, 50, 0));
  for (int& c : gate_camera) c = -1;
  constexpr int32_t SETTLED = 1100;  // the last tick on the bike ahead
  struct Case {
    const char* what;
    bool away;  // a step without a bike comes first
    int camera;
    int32_t tick;
    bool aimed;  // looking at the bike after the step
  } cases[] = {
      {"the next tick carries on", false, 0, SETTLED + 1, false},
      {"the same tick while paused carries on", false, 0, SETTLED, false},
      {"rewound", false, 0, SETTLED - 20 * TICKS_PER_SECOND, true},
      {"skipped ahead", false, 0, SETTLED + 2, true},
      {"another camera chosen", false, 1, SETTLED + 1, true},
      {"the view was away", true, 0, SETTLED + 1, true},
  };
  for (const Case& c : cases) {
    for (TvCamera& camera : tv_cameras) std::fill(camera.work, camera.work + 4, 1.0f);
    int camera = 0;
    TvFollow ahead{{0, 0, 100}, {}, 0, 0};
    tv_view_step(&camera, 2, true, NO_CONTROLS, nullptr, nullptr, 50);
    for (int32_t tick = 100; tick <= SETTLED; tick++) {
      ahead.tick = tick;
      tv_view_step(&camera, 2, true, NO_CONTROLS, &ahead, nullptr, 50);
    }
    ASSERT_NEAR(tv_cameras[0].work[TV_YAW], 0, 1e-3f) << c.what;
    if (c.away) tv_view_step(&camera, 2, true, NO_CONTROLS, nullptr, nullptr, 50);
    camera = c.camera;
    const TvFollow right{{100, 0, 0}, {}, 0, c.tick};
    tv_view_step(&camera, 2, true, NO_CONTROLS, &right, nullptr, 50);
    const float yaw = tv_cameras[size_t(c.camera)].work[TV_YAW];
    if (c.aimed)
      EXPECT_NEAR(yaw, PI / 2, 1e-3f) << c.what;
    else
      EXPECT_LT(std::fabs(yaw), 0.01f) << c.what;
  }
  tv_cameras.clear();
}

// The rotation looks along (sin yaw cos pitch, sin pitch, cos yaw cos pitch) with a level
// right axis; the quaternion form matches it.
TEST(TvCameraRotation, LooksAlongYawAndPitch) {
  float rot[9];
  tv_camera_rotation(PI / 2, 0.3f, rot);
  EXPECT_NEAR(-rot[2], std::cos(0.3f), 1e-5f);  // the view is minus the back column
  EXPECT_NEAR(-rot[5], std::sin(0.3f), 1e-5f);
  EXPECT_NEAR(-rot[8], 0, 1e-5f);
  EXPECT_NEAR(rot[3], 0, 1e-6f);  // right axis level
  // A turn of pi/2 about y takes the default view (-z) to -x, which is yaw -pi/2.
  float q[4], m[9];
  yaw_quaternion(PI / 2, q);
  quaternion_rotation(q, m);
  tv_camera_rotation(-PI / 2, 0, rot);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(m[i], rot[i], 1e-5f) << i;
}

}  // namespace
