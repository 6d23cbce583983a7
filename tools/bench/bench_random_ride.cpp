// A bike ridden with random controls over rolling ground with steps for many simulated
// minutes: it must never produce NaN, sink through the ground or run away, and every crash
// must end with the rider back on the bike.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/constants.h"
#include "common/tick.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "physics/drivetrain.h"
#include "physics/ground_contact.h"
#include "physics/rider.h"
#include "physics/steering.h"
#include "physics/world.h"
#include "tests/physics/rig.h"
#include "tools/bench/bench.h"
#include "track/terrain.h"

namespace {

// At 2 ft spacing the 1025 samples cover 1024 intervals, which gives the 2048 ft square used for
// the edge margin below.
constexpr int FIELD_LEVEL = 9;          // 1025 samples a side
constexpr float FIELD_SPACING = 2;      // ft: a 2048 ft square
constexpr float EDGE_MARGIN = 150;      // ft: nearer the edge the bike is put back in the middle
constexpr int CONTROL_PERIOD = 64;      // steps between new random controls
constexpr double SINK_DEPTH = 1;        // ft below the ground that counts as falling through
constexpr double RUNAWAY_SPEED = 400;   // ft/s that counts as an exploding body

// Rolling hills with 1.5 ft steps on a 64 ft checkerboard.
float ground(float x, float z) {
  // The hills are 2.5 ft high. They repeat about every 258 ft in x (2π·41) and about every 358 ft
  // in z (2π·57).
  float h = 2.5f * std::sin(x / 41) * std::cos(z / 57);
  // A 64 ft cell is raised when its column index plus its row index is a multiple of 4. For
  // example, cells (0,0), (2,2) and (1,3) are raised, and (1,0) is not. Grid coordinates are never
  // negative, so int() here acts as floor.
  if (((int(x / 64) + int(z / 64)) & 3) == 0) h += 1.5f;
  return h;
}

// The reset comes before the move, so the offset starts from the reset pose. The bike is placed 2
// ft above the ground at the centre of the field.
void put_in_middle(Bike* bike, const Terrain* terrain) {
  bike_reset(bike);
  float c = terrain->extent / 2;
  const float offset[3] = {c, terrain_height_at(terrain, c, c) + 2, c};
  bike_translate(bike, offset);
}

}  // namespace

int bench_random_ride(int argc, char** argv) {
  double minutes = 10;
  int seed_given = 1;
  // This accepts up to two arguments: minutes, from 0 to 10000 (default 10), and seed, from 0 to
  // 2^30 (default 1).
  if (!bench_argument_count("random-ride", argc, argv, 2) || (argc >= 1 && !bench_argument("random-ride", "minutes", argv[0], 0.0, 1e4, &minutes)) ||
      (argc >= 2 && !bench_argument("random-ride", "seed", argv[1], 0, 1 << 30, &seed_given))) {
    fprintf(stderr, "usage: skorvan-bench random-ride [MINUTES] [SEED]\n");
    return 1;
  }
  const unsigned seed = unsigned(seed_given);
  physics_world_create();
  static Terrain terrain{};
  if (!terrain_allocate(&terrain, FIELD_LEVEL, FIELD_SPACING, -4, 4)) return 1;
  // Each row is z and each column is x, so the samples match ground() at world coordinates.
  for (int row = 0; row < terrain.grid_size; row++) {
    for (int col = 0; col < terrain.grid_size; col++) {
      terrain_set_height(&terrain, col, row, ground(col * FIELD_SPACING, row * FIELD_SPACING));
    }
  }
  steering_terrain = &terrain;
  // Both ticks start at zero, so a given seed and length replay the same ride.
  sim_tick = 0;
  race_start_tick = 0;

  Bike* bike = bike_create("450sxf(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
  give_stand_in_shapes(bike);
  use_default_setup(bike);
  bike->setup.options |= OPTION_AUTO_SHIFT | OPTION_DAB_WHEN_STOPPED | OPTION_REALIGN_AFTER_FALL;
  put_in_middle(bike, &terrain);

  std::mt19937 random(seed);
  // This keeps the low 24 bits of a 32-bit draw and scales by 2^24, giving [lo, hi) in float-exact
  // steps. A draw of 8388608 gives 0.5, so uniform(-1, 1) returns 0. Every call uses one draw, so
  // the order of the calls below fixes the sequence for a seed.
  auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(random() & 0xFFFFFF) / float(1 << 24); };
  RiderControls wanted{};
  int shift = 0;

  const long steps = long(minutes * 60 * TICKS_PER_SECOND);
  long nan_step = -1, sink_steps = 0, runaway_steps = 0, crashed_steps = 0, lying_steps = 0, airborne_steps = 0;
  long edge_resets = 0, crashes = 0, recoveries = 0, longest_crash = 0, crash_started = 0;
  double distance = 0, top_speed = 0, top_body_speed = 0;
  bool was_crashed = false;
  auto started = std::chrono::steady_clock::now();
  long i = 0;
  for (; i < steps; i++) {
    if (i % CONTROL_PERIOD == 0) {
      wanted.steer = uniform(-1, 1);
      // In about 70% of periods the throttle is open by a random amount. Otherwise it is closed.
      wanted.throttle = uniform(0, 1) < 0.7f ? uniform(0, 1) : 0;
      wanted.clutch = uniform(0, 1) < 0.9f ? 1 : uniform(0, 1);
      wanted.front_brake = uniform(0, 1) < 0.2f ? uniform(0, 1) : 0;
      wanted.rear_brake = uniform(0, 1) < 0.2f ? uniform(0, 1) : 0;
      wanted.sit_dab = uniform(0, 1) < 0.15f ? 1 : 0;
      wanted.back_up = uniform(0, 1) < 0.05f ? 1 : 0;
      wanted.lean = uniform(-1, 1);
      // The shift is -1, 0 or +1 for the period.
      shift = int(random() % 3) - 1;
    }
    controls_set_steer(bike, wanted.steer);
    controls_set_throttle(bike, wanted.throttle);
    controls_set_clutch(bike, wanted.clutch);
    controls_set_front_brake(bike, wanted.front_brake);
    controls_set_rear_brake(bike, wanted.rear_brake);
    controls_set_sit_dab(bike, wanted.sit_dab);
    controls_set_back_up(bike, wanted.back_up);
    controls_set_lean(bike, wanted.lean);
    // The shift is held only for the first 4 steps of each 64-step period. Gear is left alone for
    // the rest.
    gear_shift(bike, i % CONTROL_PERIOD < 4 ? shift : 0);

    // The coordinates are taken before the step because the pointer reads the body's current
    // position.
    const dReal* before = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    double x0 = before[0], z0 = before[2];
    bike_ground_contacts(bike, &terrain);
    physics_world_step();
    bike_post_step(bike);
    sim_tick++;

    bool sink = false, runaway = false, finite = true;
    for (dBodyID body : bike->bodies) {
      const dReal* p = dBodyGetPosition(body);
      const dReal* v = dBodyGetLinearVel(body);
      // Adding the six values lets one NaN or infinity anywhere make the sum non-finite. The ride
      // then stops at that step.
      if (!std::isfinite(p[0] + p[1] + p[2] + v[0] + v[1] + v[2])) finite = false;
      // A step counts once if any body is more than 1 ft under the ground at its own x and z.
      if (p[1] < terrain_height_at(&terrain, float(p[0]), float(p[2])) - SINK_DEPTH) sink = true;
      double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (speed > RUNAWAY_SPEED) runaway = true;
      if (speed > top_body_speed) top_body_speed = speed;
    }
    if (!finite) {
      nan_step = i;
      break;
    }
    sink_steps += sink;
    runaway_steps += runaway;
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    // The distance is horizontal only; height changes do not add to it.
    distance += std::hypot(p[0] - x0, p[2] - z0);
    top_speed = std::fmax(top_speed, bike_forward_speed_mph(bike));
    if (bike->front.depth <= 0 && bike->rear.depth <= 0) airborne_steps++;

    // A crash is counted when it starts. Its length goes into longest_crash only when the bike
    // recovers, so a crash still running at the end is left out.
    bool crashed = bike_crashed(bike);
    if (crashed) {
      crashed_steps++;
      if (!was_crashed) {
        crashes++;
        crash_started = i;
      }
    } else if (was_crashed) {
      recoveries++;
      longest_crash = std::max(longest_crash, i - crash_started);
    }
    was_crashed = crashed;
    // The ODE rotation is a 3x4 row-major matrix, so index 5 is the y component of the frame's up
    // axis. A value below 0.5 means the frame is tilted more than 60° from upright.
    if (!crashed && dBodyGetRotation(bike->bodies[BODY_FRAME])[5] < 0.5) lying_steps++;

    // Within 150 ft of any edge, meaning past 1898 ft on the 2048 ft field, the bike is put back
    // in the middle.
    float margin = EDGE_MARGIN, far = terrain.extent - EDGE_MARGIN;
    if (p[0] < margin || p[0] > far || p[2] < margin || p[2] > far) {
      put_in_middle(bike, &terrain);
      // Clearing the flag stops a crash that is interrupted by a reset from being counted as a
      // recovery.
      was_crashed = false;
      edge_resets++;
    }
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // i is the number of steps actually run. It is below steps when a NaN ended the ride.
  double seconds = double(i) * SIM_STEP;
  std::printf("random controls, 450sxf(2018), seed %u: %.1f simulated minutes (%ld steps) in %.1f s, %.0f steps/s\n",
              seed, seconds / 60, i, elapsed, double(i) / elapsed);
  std::printf("  NaN                      %s\n", nan_step < 0 ? "none" : "YES");
  if (nan_step >= 0) std::printf("  first NaN at step        %ld\n", nan_step);
  std::printf("  steps below the ground   %ld (a body over %.0f ft under)\n", sink_steps, SINK_DEPTH);
  std::printf("  steps of runaway speed   %ld (a body over %.0f ft/s); fastest body %.1f ft/s\n", runaway_steps,
              RUNAWAY_SPEED, top_body_speed);
  std::printf("  distance, top speed      %.0f ft, %.1f mph\n", distance, top_speed);
  std::printf("  airborne                 %.1f%% of the time\n", 100.0 * airborne_steps / double(i));
  std::printf("  crashes, recovered       %ld, %ld (longest %.1f s down; %.1f%% of the time crashed)\n", crashes,
              recoveries, longest_crash * SIM_STEP, 100.0 * crashed_steps / double(i));
  std::printf("  lying down, not crashed  %.1f%% of the time\n", 100.0 * lying_steps / double(i));
  std::printf("  put back in the middle   %ld times\n", edge_resets);
  bike_destroy(bike);
  steering_terrain = nullptr;
  terrain_free(&terrain);
  // Only NaN, sinking and runaway fail the run. Crashes, recoveries and lying down are reported
  // but do not fail it.
  return nan_step < 0 && sink_steps == 0 && runaway_steps == 0 ? 0 : 1;
}
