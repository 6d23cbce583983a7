// The TV view following a race of 20 robots on the default track: with camera 0 chosen and the
// automatic camera on, the view hands over at the checkpoints the track's cameras name and keeps
// the followed bike in the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "common/tick.h"
#include "core/bindings.h"
#include "core/game.h"
#include "physics/bike.h"
#include "race/race.h"
#include "tests/support/session_fixture.h"
#include "track/cameras.h"
#include "ui/tv_camera.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr int ROBOTS = 20;
constexpr int RACE_SECONDS = 100;  // of racing after the gate drops

class TvViewRace : public SessionFixture {};

// Whether a point lies inside the view of a 4:3 frame (the narrowest the projection makes).
bool in_frame(const TvView& view, const float p[3]) {
  float d[3];
  for (int k = 0; k < 3; k++) d[k] = p[k] - view.pos[k];
  const float right = d[0] * view.rot[0] + d[1] * view.rot[3] + d[2] * view.rot[6];
  const float up = d[0] * view.rot[1] + d[1] * view.rot[4] + d[2] * view.rot[7];
  const float ahead = -(d[0] * view.rot[2] + d[1] * view.rot[5] + d[2] * view.rot[8]);
  if (ahead <= 0) return false;
  const float half_x = std::tan(view.fov * PI / 360), half_y = half_x * 0.75f;
  return std::fabs(right / ahead) <= half_x && std::fabs(up / ahead) <= half_y;
}

TEST_F(TvViewRace, FollowedBikeStaysInFrameAcrossHandOvers) {
  int lineup[SLOT_COUNT] = {};
  for (int i = 0; i < ROBOTS; i++) lineup[i] = LINEUP_ROBOT;
  ASSERT_TRUE(session_reset({.lineup = lineup, .laps = 1}));
  ASSERT_GE(game.camera_count, 2);
  const int slot = 0;
  game.viewed_slot = slot;
  int camera = 0;  // chosen by its digit key, then the automatic camera is switched on
  const double controls[CONTROL_COUNT] = {};
  int steps = 0, inside = 0, hand_overs = 0, wrong_hand_overs = 0;
  const int32_t end = race.start_tick + RACE_SECONDS * TICKS_PER_SECOND;
  while (sim_tick < end) {
    session_step();
    const Bike* bike = game.slot_bike[slot];
    ASSERT_NE(bike, nullptr);
    TvFollow follow{};
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    for (int k = 0; k < 3; k++) follow.position[k] = float(p[k]), follow.velocity[k] = float(v[k]);
    follow.gates = gates_passed(race_entrants[slot].timing);
    follow.tick = sim_tick;
    const int before = camera;
    tv_view_step(&camera, game.camera_count, true, controls, &follow, &track_terrain, 70);
    if (camera != before) {
      hand_overs++;
      if (gate_camera[lap_checkpoint(follow.gates)] != camera) wrong_hand_overs++;
    }
    const TvView view = tv_view_pose(nullptr, 0, false, camera, sim_tick);
    steps++;
    if (in_frame(view, follow.position)) inside++;
  }
  const double share = double(inside) / steps;
  printf("followed bike in frame on %.1f %% of %d steps, %d hand-overs\n", 100 * share, steps, hand_overs);
  EXPECT_GT(share, 0.95);
  EXPECT_GE(hand_overs, 1);
  EXPECT_EQ(wrong_hand_overs, 0);
}

}  // namespace
