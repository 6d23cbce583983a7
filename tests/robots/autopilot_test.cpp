// The auto pilot on the default track with its shipped racing lines: personalities by name,
// standing on both brakes without lines, the scripted start, and finding the way back to the
// course after being knocked off it.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/game.h"
#include "core/session.h"
#include "core/settings.h"
#include "common/tick.h"
#include "core/track_load.h"
#include "files/vfs.h"
#include "physics/bike.h"
#include "physics/lean.h"
#include "physics/world.h"
#include "race/race.h"
#include "robots/autopilot.h"
#include "robots/autopilot_field.h"
#include "robots/lines.h"
#include "tests/support/session_fixture.h"
#include "tools/data/course.h"
#include "tools/data/track_design.h"
#include "tools/sim/knock.h"
#include "track/terrain.h"

namespace {

class AutoPilotTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    start_options.learn = false;  // the shipped lines stay as they are
  }

  // One robot in slot 0 on the lines of a skill.
  Bike* one_robot(int skill) {
    int lineup[SLOT_COUNT] = {};
    lineup[0] = LINEUP_ROBOT;
    sim_tick = 7;
    EXPECT_TRUE(session_reset({.lineup = lineup, .line_set = skill}));
    return game.slot_bike[0];
  }
  // A robot 8 s into the race: its frame's place and horizontal forward and right directions.
  struct Riding {
    Bike* bike;
    double px, pz, fx, fz, rx, rz;
  };
  Riding robot_riding() {
    Bike* bike = one_robot(1);
    run_until(race_start_tick + int32_t(8 / SIM_STEP), [] {});
    const dReal* r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    return {bike, p[0], p[2], -r[2], -r[10], r[0], r[8]};
  }
  // Sends that robot into recovery moving forward at speed, its target ahead and to the right
  // (ft from the frame), and lets it choose its controls once.
  void drive_recovering(const Riding& w, double speed, double ahead, double right) {
    for (dBodyID body : w.bike->bodies) {
      dBodySetLinearVel(body, speed * w.fx, 0, speed * w.fz);
      dBodySetAngularVel(body, 0, 0, 0);
    }
    AutoPilot& pilot = autopilots[0];
    LinePoint& target = pilot.path[size_t(pilot.path_target)];
    target.x = float(w.px + ahead * w.fx + right * w.rx);
    target.z = float(w.pz + ahead * w.fz + right * w.rz);
    pilot.ap_mode = 3;
    pilot.last_progress_tick = sim_tick;
    autopilot_field_forget();
    autopilot_drive(w.bike, pilot, true, session_autopilot_context());
  }
  // Robots in slots 0 and 1 on the gate, their paths filled.
  void two_robots_on_the_gate() {
    int lineup[SLOT_COUNT] = {};
    lineup[0] = lineup[1] = LINEUP_ROBOT;
    sim_tick = 7;
    ASSERT_TRUE(session_reset({.lineup = lineup}));
    run_until(session.start_ready_tick, [] {});
  }
  // Novice robots in slots 0 and 1, 8 s into the race.
  void two_robots_riding() {
    int lineup[SLOT_COUNT] = {};
    lineup[0] = lineup[1] = LINEUP_ROBOT;
    sim_tick = 7;
    ASSERT_TRUE(session_reset({.lineup = lineup, .line_set = 0}));
    run_until(race_start_tick + int32_t(8 / SIM_STEP), [] {});
  }
  // Puts the other bike's frame dx, dz ft (horizontally) from the robot's, on the ground there.
  static void put_other(const Bike* robot, Bike* other, double dx, double dz) {
    const dReal* own = dBodyGetPosition(robot->bodies[BODY_FRAME]);
    const dReal* at = dBodyGetPosition(other->bodies[BODY_FRAME]);
    const float x = float(own[0] + dx), z = float(own[2] + dz);
    const float dy = terrain_height_at(&track_terrain, x, z) - terrain_height_at(&track_terrain, float(at[0]), float(at[2]));
    const float offset[3] = {float(x - at[0]), float(own[1] - at[1]) + dy, float(z - at[2])};
    bike_translate(other, offset);
  }
  // Puts the other bike `ahead` ft along the robot's heading, the robot moving that way at
  // `speed` ft/s and the other at `other_speed`.
  static void ride_in_line(Bike* robot, Bike* other, double ahead, double speed, double other_speed) {
    const dReal* r = dBodyGetRotation(robot->bodies[BODY_FRAME]);
    const double fx = -r[2], fz = -r[10], len = std::hypot(fx, fz);
    put_other(robot, other, ahead * fx / len, ahead * fz / len);
    set_moving(robot, speed, fx, fz);
    set_moving(other, other_speed, fx, fz);
  }
  // Sets every body of a bike moving at `speed` ft/s along the horizontal direction (fx, fz).
  static void set_moving(Bike* bike, double speed, double fx, double fz) {
    const double len = std::hypot(fx, fz);
    for (dBodyID body : bike->bodies) {
      dBodySetLinearVel(body, speed * fx / len, 0, speed * fz / len);
      dBodySetAngularVel(body, 0, 0, 0);
    }
  }
  // Steps until the tick (exclusive), calling check after each step.
  template <typename Check>
  void run_until(int32_t tick, Check check) {
    while (sim_tick < tick) {
      session_step();
      check();
    }
  }
};

TEST_F(AutoPilotTest, PersonalitiesAreFoundByTheirExactName) {
  Bike* bike = one_robot(1);
  ASSERT_NE(bike, nullptr);
  struct Case {
    const char* name;
    int personality;
  };
  const Case cases[] = {{"wren", 1}, {"rook", 2}, {"finch", 3}, {"tester", 4},
                        {"Tester", 1}, {"empty", 1}, {"", 1}};
  for (const Case& c : cases) {
    autopilot_set_personality(bike, c.name);
    EXPECT_EQ(autopilots[0].personality, c.personality) << c.name;
  }
}

// Every skill's lines file of the data set is read for this track and starts at the gate.
TEST_F(AutoPilotTest, ShippedLinesFilesFitTheTrack) {
  for (int skill = 0; skill < LINE_PLAN_TYPES; ++skill) {
    one_robot(skill);
    ASSERT_TRUE(line_table.present);
    bool at_gate = false;
    for (int i = 0; i < LINE_SLOTS; ++i) at_gate = at_gate || lines_slot(0, i).count > 0;
    EXPECT_TRUE(at_gate) << LINE_SET_NAMES[skill];
  }
}

TEST_F(AutoPilotTest, WithoutLinesTheRobotStandsOnBothBrakes) {
  Bike* bike = one_robot(1);
  lines_clear();
  run_until(race_start_tick + 64, [&] {
    const RiderControls& c = bike->controls;
    ASSERT_EQ(c.front_brake, 1.0f);
    ASSERT_EQ(c.rear_brake, 1.0f);
    ASSERT_EQ(c.throttle, 0.0f);
  });
  EXPECT_TRUE(autopilots[0].path.empty());
}

// Before the ready tick the engine is blipped on both brakes; from a little after it the robot
// holds full throttle on the brakes until its reaction time after the gate drops.
TEST_F(AutoPilotTest, StartSequenceBlipsThenHoldsThenLaunches) {
  Bike* bike = one_robot(1);
  bool blipped = false, idled = false;
  run_until(session.start_ready_tick, [&] {
    const RiderControls& c = bike->controls;
    ASSERT_EQ(c.front_brake, 1.0f);
    ASSERT_EQ(c.clutch, 0.0f);
    blipped = blipped || c.throttle == 1;
    idled = idled || c.throttle == 0;
  });
  EXPECT_TRUE(blipped);
  EXPECT_TRUE(idled);
  const int32_t holding = session.start_ready_tick + int32_t(0.5 / SIM_STEP);
  run_until(holding, [] {});
  run_until(race_start_tick, [&] {
    const RiderControls& c = bike->controls;
    ASSERT_EQ(c.throttle, 1.0f);
    ASSERT_EQ(c.front_brake, 1.0f);
    ASSERT_EQ(c.rear_brake, 1.0f);
    ASSERT_EQ(c.clutch, 0.0f);
  });
  // A wren reacts within 0.4 s: then the brakes are off and the clutch is coming in.
  run_until(race_start_tick + int32_t(0.5 / SIM_STEP), [] {});
  EXPECT_EQ(bike->controls.front_brake, 0.0f);
  EXPECT_GT(bike->controls.clutch, 0.0f);
}

// A full gate of robots: each hands its launch over to its path no faster than the path's speed
// where the bike is (a bike handed over well above it brakes hard while it leans onto its line
// and falls), and nobody falls in the seconds after the launch. The expert lines' start is the
// quickest, and this seed's field had falls there.
TEST_F(AutoPilotTest, FieldLaunchesAtASpeedItsPathHolds) {
  constexpr int RIDERS = 20;
  constexpr double AFTER = 3;  // s after the hand-over a fall still belongs to the launch
  int lineup[SLOT_COUNT] = {};
  for (int i = 0; i < RIDERS; ++i) lineup[i] = LINEUP_ROBOT;
  sim_tick = 3;
  ASSERT_TRUE(session_reset({.lineup = lineup, .line_set = 2}));
  bool handed_over[RIDERS] = {};
  int32_t last_hand_over = race_start_tick;
  while (sim_tick < last_hand_over + int32_t(AFTER / SIM_STEP) || sim_tick < race_start_tick + int32_t(3 / SIM_STEP)) {
    session_step();
    for (int slot = 0; slot < RIDERS; ++slot) {
      const Bike* bike = game.slot_bike[slot];
      const AutoPilot& pilot = autopilots[slot];
      ASSERT_EQ(bike->crash_count, 0) << "slot " << slot << " fell " << (sim_tick - race_start_tick) * SIM_STEP
                                      << " s after the gate dropped";
      if (handed_over[slot] || pilot.launch_end_tick < 0) continue;
      handed_over[slot] = true;
      last_hand_over = std::max(last_hand_over, pilot.launch_end_tick);
      const double pos = autopilot_path_position(bike);
      const size_t i = std::min(size_t(pos), pilot.path.size() - 1);
      const double path_speed = std::fabs(pilot.path[i].speed);
      EXPECT_LE(bike_frame_speed(bike), path_speed + 1) << "slot " << slot << " at its hand-over";
    }
    ASSERT_LT(sim_tick, race_start_tick + int32_t(20 / SIM_STEP));
  }
}

// An expert robot rides its line for a lap: every flight of more than half a second lands where
// the ground falls away along the bike's way (the landing's down slope) or on a top no lower
// than it took off from (a table), not on a face or the flat of a gap; the robot stays up, and it
// flies the whole gap of the double and the triple. The teacher chose the speed the line takes
// each jump at by riding it; the robot holds that speed up the face and levels the bike in the air.
TEST_F(AutoPilotTest, PlannedJumpLandsOnItsDownSlope) {
  constexpr double LONG_FLIGHT = 0.5;  // s with both wheels off
  constexpr double RIDE = 200;         // s at most for the lap
  constexpr double GAP_MARGIN = 3;     // ft at either end of a gap a flying frame may be over ground
  constexpr double SIDE_MARGIN = 5;    // ft beside the track that still count
  constexpr double UP_FACE = 0.05;     // rise per ft of a face no flight may land on
  constexpr double DROP = 1;           // ft below its take-off a flat landing is in a hole
  // The gaps of the double and the triple, along their straights.
  struct Gap {
    const char* name;
    double x, z, dx, dz, half_width, lip, land;
    bool over = false, grounded = false;
  };
  std::vector<Gap> gaps;
  Course course;
  course_build(&course, track_design_find("rabbithill")->course);
  for (const CourseFeature& f : course.features) {
    float lip, land;
    if ((strcmp(f.name, "double") != 0 && strcmp(f.name, "triple") != 0) || !course_feature_gap(f, &lip, &land)) continue;
    const CourseSample& q = course_at(course.loop, course.straight_start[size_t(f.segment)] + f.offset, true);
    gaps.push_back({f.name, q.x, q.z, q.dx, q.dz, q.width / 2, lip, land});
  }
  ASSERT_EQ(gaps.size(), 2u);
  Bike* bike = one_robot(2);
  double air = 0, takeoff = 0;
  int flights = 0;
  const int32_t limit = race_start_tick + int32_t(RIDE / SIM_STEP);
  while (sim_tick < limit && laps_completed(race_entrants[0].timing) < 1) {
    session_step();
    ASSERT_EQ(bike->crash_count, 0) << "fell at " << (sim_tick - race_start_tick) * SIM_STEP << " s";
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const bool flying = bike->front.depth <= 0 && bike->rear.depth <= 0;
    for (Gap& g : gaps) {
      const double along = (p[0] - g.x) * g.dx + (p[2] - g.z) * g.dz;
      const double side = std::fabs((p[0] - g.x) * g.dz - (p[2] - g.z) * g.dx);
      if (side > g.half_width + SIDE_MARGIN || along < g.lip + GAP_MARGIN || along > g.land - GAP_MARGIN) continue;
      g.over = true;
      g.grounded = g.grounded || !flying;
    }
    if (flying) {
      if (air == 0) takeoff = terrain_height_at(&track_terrain, float(p[0]), float(p[2]));
      air += SIM_STEP;
      continue;
    }
    if (air >= LONG_FLIGHT) {
      const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
      const double h = std::hypot(v[0], v[2]), ux = v[0] / h, uz = v[2] / h;
      const double ahead = terrain_height_at(&track_terrain, float(p[0] + 2 * ux), float(p[2] + 2 * uz));
      const double behind = terrain_height_at(&track_terrain, float(p[0] - 2 * ux), float(p[2] - 2 * uz));
      const double slope = (ahead - behind) / 4;
      const bool down = slope < 0;
      const bool top = slope <= UP_FACE && terrain_height_at(&track_terrain, float(p[0]), float(p[2])) >= takeoff - DROP;
      EXPECT_TRUE(down || top) << "a " << air << " s flight landed at x " << p[0] << " z " << p[2];
      ++flights;
    }
    air = 0;
  }
  EXPECT_EQ(laps_completed(race_entrants[0].timing), 1);
  EXPECT_GE(flights, 1);
  for (const Gap& g : gaps) {
    EXPECT_TRUE(g.over) << g.name << ": never ridden";
    EXPECT_FALSE(g.grounded) << g.name << ": a wheel on the ground over the gap";
  }
}

// A robot moved 30 ft sideways off its line, to either side, rides back to the course and passes
// its next two gates. Knocked just after the first gate it turns back hard, slows right down and
// ends up leaning on the rider's foot at walking pace, from where it has to get going again.
// A line holds the speeds its rider's bike rode. Asked for exactly those, a robot's speed control
// settled below them, and a lone expert rode its planned lap some 2 % slower than the line's own
// times (the lap teacher's laps it was recorded from).
TEST_F(AutoPilotTest, LoneRobotRidesItsPlannedLapAtTheLinesPace) {
  constexpr int EXPERT = 2;
  Bike* bike = one_robot(EXPERT);
  int64_t planned = 0;  // ticks: the repeating lap's planned lines, as they were recorded
  for (int32_t row = line_table.first_lines; row < lines_row_count(); ++row) {
    const RacingLine* line = lines_find(line_table.plan[EXPERT][size_t(row)]);
    ASSERT_NE(line, nullptr) << "row " << row;
    planned += line->time_a;
  }
  const RiderTiming& timing = race_entrants[0].timing;
  const int32_t limit = race_start_tick + int32_t(600 / SIM_STEP);
  while (laps_completed(timing) < 2 && sim_tick < limit) session_step();
  ASSERT_EQ(laps_completed(timing), 2);
  EXPECT_EQ(bike->crash_count, 0);
  const int32_t second = lap_ticks(timing, 2, race_start_tick);
  EXPECT_LE(second, planned * 1.01) << "second lap " << second * SIM_STEP << " s, planned " << planned * SIM_STEP << " s";
}

TEST_F(AutoPilotTest, KnockedOffItsLineRidesBackThroughTheNextGates) {
  constexpr double KNOCK_AT = 8;  // s after the gate drops
  constexpr double WITHIN = 40;   // s to pass two more gates
  for (double feet : {-30.0, 30.0}) {
    one_robot(1);
    KnockWatch watch;
    watch.knock_tick = race_start_tick + int32_t(KNOCK_AT / SIM_STEP);
    watch.feet = feet;
    const int32_t limit = watch.knock_tick + int32_t(WITHIN / SIM_STEP);
    while (sim_tick < limit && watch.two_gates_tick < 0) {
      session_step();
      knock_watch_step(watch);
    }
    ASSERT_TRUE(watch.knocked);
    EXPECT_GE(watch.two_gates_tick, 0) << feet << " ft: still " << gates_passed(race_entrants[0].timing)
                                       << " gates after " << WITHIN << " s";
  }
}

// A robot knocked sideways just before a gate passes beside it, outside its reach. It must ride
// back and through that gate, not ride on and skip it (or, at a lap's end, which cannot be
// skipped, ride on with its gate count standing still).
// Riding back to a gate it missed, a robot the drag cannot move (wedged against something off
// the track) is lifted onto its path before the gate once 40 s pass without progress. It stood
// there for the rest of a race that never ended (an amateur, for 3155 s).
TEST_F(AutoPilotTest, RobotStuckRidingBackToAGateIsLiftedOntoItsPath) {
  const Riding w = robot_riding();
  AutoPilot& pilot = autopilots[0];
  int32_t back = pilot.path_target;  // the path's first point some 60 ft from the bike
  while (back + 1 < int32_t(pilot.path.size()) &&
         std::hypot(pilot.path[size_t(back)].x - w.px, pilot.path[size_t(back)].z - w.pz) < 60)
    ++back;
  pilot.gate_return = pilot.path_target = back;
  pilot.gate_missed = race_entrants[0].timing.gate_index + 1;
  pilot.ap_mode = 3;
  for (const double seconds : {39.0, 41.0}) {
    pilot.last_progress_tick = sim_tick - int32_t(seconds / SIM_STEP);
    autopilot_drive(w.bike, pilot, true, session_autopilot_context());
    const dReal* at = dBodyGetPosition(w.bike->bodies[BODY_FRAME]);
    const LinePoint& p = pilot.path[size_t(back)];
    const double from_point = std::hypot(at[0] - p.x, at[2] - p.z);
    if (seconds < 40)
      EXPECT_GT(from_point, 50) << "lifted after " << seconds << " s";
    else
      EXPECT_LT(from_point, 1) << "not lifted after " << seconds << " s";
  }
}

TEST_F(AutoPilotTest, RobotThatMissedAGateRidesBackThroughIt) {
  // Gates passed before the knock: well clear of the start, on a stretch the amateur lines ride
  // fast enough for the knock to carry the bike past the gate (knocked before gates 6 and 7, where
  // they ride slowly, the bike stopped short of the line).
  constexpr int32_t FIRST_GATES = 8;
  constexpr double BEFORE = 8;        // ft of the front wheel before the gate's line at the knock
  constexpr double WITHIN = 40;       // s to pass the missed gate
  constexpr double OUTSIDE = 30;      // ft the front wheel is put beyond the gate's reach
  for (double side : {-1.0, 1.0}) {
    Bike* bike = one_robot(1);
    const RiderTiming& rider = race_entrants[0].timing;
    while (rider.gate_index < FIRST_GATES) session_step();
    const int32_t missed = rider.gate_index + 1;
    const Checkpoint& gate = timing.checkpoints[lap_checkpoint(missed)];
    auto along = [&] {
      const dReal* w = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
      return (w[0] - gate.px) * gate.dx + (w[2] - gate.pz) * gate.dz;
    };
    const int32_t give_up = sim_tick + int32_t(30 / SIM_STEP);
    while (along() < -BEFORE && sim_tick < give_up) session_step();
    ASSERT_LT(sim_tick, give_up) << "never came near gate " << missed;
    ASSERT_EQ(gate_tick(rider, missed), -1);
    // Sideways (to the rider's right, which is nearly the gate's right) so far that the front
    // wheel stands OUTSIDE ft beyond the gate's reach, on one side or the other.
    const dReal* w = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    const double right = -(w[0] - gate.px) * gate.dz + (w[2] - gate.pz) * gate.dx;
    const double feet = side * (gate.radius + OUTSIDE) - right;
    knock_sideways(bike, feet);
    const int32_t limit = sim_tick + int32_t(WITHIN / SIM_STEP);
    bool went_past = false;
    while (sim_tick < limit && gate_tick(rider, missed) < 0) {
      session_step();
      went_past = went_past || along() > 2 * BEFORE;
    }
    EXPECT_TRUE(went_past) << feet << " ft: the knock should carry the robot past the gate";
    EXPECT_GE(gate_tick(rider, missed), 0) << feet << " ft: gate " << missed << " never passed, "
                                           << gates_passed(rider) << " gates passed";
    // Passed, the return ends where the bike is: it does not go on to the point before the gate
    // and turn round there to ride through the gate a second time.
    session_step();
    EXPECT_EQ(autopilots[0].gate_return, -1) << feet << " ft: still riding back after passing the gate";
  }
}

// A robot knocked far off its line rides back in recovery at once; racing back with the normal
// controller it leaned at the grip's limit, crossed its line and fell or rode up the banks while
// its target kept advancing. On its line it stays in the normal controller.
TEST_F(AutoPilotTest, RobotKnockedOffItsLineRecoversAtOnce) {
  constexpr double KNOCK_AT = 12;  // s after the gate drops: past the start straight's gates
  struct Case {
    double feet;
    bool recovers;
  };
  const Case cases[] = {{0, false}, {30, true}, {-30, true}};
  for (const Case& c : cases) {
    Bike* bike = one_robot(1);
    run_until(race_start_tick + int32_t(KNOCK_AT / SIM_STEP), [] {});
    AutoPilot& pilot = autopilots[0];
    ASSERT_EQ(pilot.ap_mode, 0) << c.feet;
    ASSERT_GE(race_entrants[0].timing.gate_index, 1) << c.feet;
    if (c.feet != 0) knock_sideways(bike, c.feet);
    bool recovered = false;
    run_until(sim_tick + int32_t(0.5 / SIM_STEP), [&] { recovered = recovered || pilot.ap_mode != 0; });
    EXPECT_EQ(recovered, c.recovers) << c.feet << " ft";
  }
}

// Standing still in recovery with its target ahead and to one side, a robot turns its bars
// towards the target. Counter-steering as it does at speed, it turned them to full lock away from
// it, where a bike at a standstill with a foot down does not lean, and it could not set off.
TEST_F(AutoPilotTest, RecoveringRobotAtAStandstillSteersTowardsItsTarget) {
  const Riding w = robot_riding();
  for (double side : {-1.0, 1.0}) {
    // 35 ft ahead and 20 ft to the side: beyond the 30 ft at which a recovering robot's target
    // moves on.
    drive_recovering(w, 0, 35, side * 20);
    // A positive steer turns the front wheel to the left.
    EXPECT_LT(w.bike->controls.steer * side, 0.0f) << (side < 0 ? "left" : "right");
  }
}

// A recovering robot at 15 ft/s slows down to turn round towards a target beside or behind it:
// at that pace its turning circle was wider than the track, and every turn back took it up a
// berm's wall or into a ditch. Towards a target straight ahead it keeps its pace.
TEST_F(AutoPilotTest, RecoveringRobotSlowsToTurnRound) {
  constexpr double SPEED = 15;  // ft/s
  const Riding w = robot_riding();
  struct Case {
    double ahead, right;  // ft from the frame to the target
    bool brakes;
  };
  const Case cases[] = {{40, 0, false}, {-40, 0, true}, {0, 40, true}, {0, -40, true}};
  for (const Case& c : cases) {
    drive_recovering(w, SPEED, c.ahead, c.right);
    if (c.brakes)
      EXPECT_GT(w.bike->controls.rear_brake, 0.5f) << c.ahead << " ft ahead, " << c.right << " ft right";
    else
      EXPECT_EQ(w.bike->controls.rear_brake, 0.0f) << c.ahead << " ft ahead, " << c.right << " ft right";
  }
}

// A recovering robot at walking pace with its target aside or behind it (as after a stop in a
// hairpin's queue, or riding back to a gate it missed) gets there within a few seconds. With its
// foot down below 10 ft/s it counter-steered as at speed: the foot held the bike upright against
// the bars at full lock away from the target, so it leaned nothing and turned away instead, and
// circled for 5-9 s in this scene (in races, with bikes around holding its pace down, for 20 s
// and more until the drag pulled it there).
TEST_F(AutoPilotTest, RecoveringRobotAtWalkingPaceGetsToATargetAside) {
  constexpr double WITHIN = 5;  // s
  struct Case {
    double speed;         // ft/s along its heading
    double ahead, right;  // ft from the frame to the target
  };
  const Case cases[] = {{0, -30, 25}, {0, -30, -25}, {5, -30, 25}, {5, -30, -25}, {7, -30, 25}, {7, -30, -25},
                        {0, 25, 40},  {0, 25, -40},  {5, 25, 40},  {5, 25, -40},  {7, 10, 40},  {7, 10, -40}};
  for (const Case& c : cases) {
    const Riding w = robot_riding();
    AutoPilot& pilot = autopilots[0];
    set_moving(w.bike, c.speed, w.fx, w.fz);
    // Beyond the 30 ft at which the target moves on; the points after it lie there too, so
    // reaching it is the target moving on.
    const float tx = float(w.px + c.ahead * w.fx + c.right * w.rx), tz = float(w.pz + c.ahead * w.fz + c.right * w.rz);
    const int32_t target = pilot.path_target;
    for (size_t i = size_t(target); i < pilot.path.size(); ++i) {
      pilot.path[i].x = tx;
      pilot.path[i].y = terrain_height_at(&track_terrain, tx, tz) + 2;
      pilot.path[i].z = tz;
    }
    pilot.ap_mode = 3;
    pilot.last_progress_tick = sim_tick;
    const int32_t limit = sim_tick + int32_t(WITHIN / SIM_STEP);
    while (sim_tick < limit && pilot.path_target == target) session_step();
    const dReal* p = dBodyGetPosition(w.bike->bodies[BODY_FRAME]);
    EXPECT_GT(pilot.path_target, target) << c.speed << " ft/s, target " << c.ahead << " ft ahead, " << c.right
                                         << " ft right: still " << std::hypot(p[0] - tx, p[2] - tz) << " ft away";
  }
}

// A robot whose path starts out of its reach at the gate (here the path is moved away; so it
// was for robots far from every line's start) and that gets nowhere after the launch, as one
// lying on its side, is sent into recovery a few seconds after the start, not only once the
// session is 30 s old, some 18 s after the gate dropped.
TEST_F(AutoPilotTest, RobotGettingNowhereAfterTheLaunchRecovers) {
  one_robot(1);
  session_step();  // the path is filled
  AutoPilot& pilot = autopilots[0];
  ASSERT_FALSE(pilot.path.empty());
  for (LinePoint& p : pilot.path) p.x += 2000;
  const int32_t deadline = race_start_tick + int32_t(9 / SIM_STEP);
  while (sim_tick < deadline && pilot.ap_mode == 0) session_step();
  EXPECT_NE(pilot.ap_mode, 0) << "still riding normally " << (sim_tick - race_start_tick) * SIM_STEP
                              << " s after the gate dropped";
  EXPECT_GE(sim_tick, race_start_tick + int32_t(8 / SIM_STEP)) << "stuck before the start was over";
}

// Robots launched from the gate ride their paths from the hand-over on: their targets moved on
// while they stood on the gate, and counting from then they were stuck at once and went into
// recovery, the whole field down the start straight at the recovery's pace.
TEST_F(AutoPilotTest, LaunchedFieldRidesItsPathsNotRecovery) {
  constexpr int ROBOTS = 20;
  int lineup[SLOT_COUNT] = {};
  std::fill(lineup, lineup + std::min(ROBOTS, SLOT_COUNT), int(LINEUP_ROBOT));
  sim_tick = 7;
  ASSERT_TRUE(session_reset({.lineup = lineup, .line_set = 1}));
  int recovering = 0;
  run_until(race_start_tick + int32_t(2 / SIM_STEP), [&] {
    for (int slot = 0; slot < SLOT_COUNT; ++slot) recovering += game.slot_bike[slot] && autopilots[slot].ap_mode != 0;
  });
  EXPECT_EQ(recovering, 0) << "robot-steps in recovery in the first 2 s after the gate dropped";
}

// Bikes side by side on the gate keep apart along the start straight. Each robot took the line
// starting nearest its place: the lap teacher's lines start at every fifth place, so five
// neighbours shared one path and lines from neighbouring places crossed, and about 4 s after the
// drop the pack met where they joined (most of the expert races' first-lap tangles). Over the
// first 60 ft past the gate, where the whole pack still rides abreast, a robot's path stays clear
// of its neighbour's by most of the gap between their places.
TEST_F(AutoPilotTest, NeighboursOnTheGateRideTheirOwnLanes) {
  constexpr int ROBOTS = 20;
  constexpr double ABREAST = 60;  // ft past the gate
  int lineup[SLOT_COUNT] = {};
  std::fill(lineup, lineup + std::min(ROBOTS, SLOT_COUNT), int(LINEUP_ROBOT));
  sim_tick = 7;
  ASSERT_TRUE(session_reset({.lineup = lineup, .line_set = 2}));
  session_step();  // the paths fill
  for (int slot = 0; slot + 1 < ROBOTS; ++slot) {
    const dReal* a = dBodyGetPosition(game.slot_bike[slot]->bodies[BODY_FRAME]);
    const dReal* b = dBodyGetPosition(game.slot_bike[slot + 1]->bodies[BODY_FRAME]);
    const double places_apart = std::hypot(a[0] - b[0], a[2] - b[2]);
    const std::vector<LinePoint>& own = autopilots[slot].path;
    const std::vector<LinePoint>& next = autopilots[slot + 1].path;
    ASSERT_FALSE(own.empty());
    ASSERT_FALSE(next.empty());
    double nearest = 1e300;
    for (const LinePoint& p : own) {
      if (std::hypot(p.x - a[0], p.z - a[2]) > ABREAST) continue;
      for (size_t j = 0; j + 1 < next.size(); ++j) {
        const LinePoint& q = next[j];
        const LinePoint& r = next[j + 1];
        const double ex = r.x - q.x, ez = r.z - q.z, len2 = ex * ex + ez * ez;
        const double t = len2 > 0 ? std::clamp(((p.x - q.x) * ex + (p.z - q.z) * ez) / len2, 0.0, 1.0) : 0.0;
        nearest = std::min(nearest, std::hypot(p.x - q.x - t * ex, p.z - q.z - t * ez));
      }
    }
    EXPECT_GT(nearest, 0.6 * places_apart) << "slots " << slot << " and " << slot + 1 << ", " << places_apart
                                           << " ft apart on the gate";
  }
}

// A robot that has not reached its target for 40 s picks another one by the clock; whatever the
// tick, the new target lies further along its path, never among the points behind it, which
// would send it back against the field.
TEST_F(AutoPilotTest, RobotStuckForLongPicksATargetAhead) {
  Bike* bike = one_robot(1);
  run_until(race_start_tick + int32_t(8 / SIM_STEP), [] {});
  AutoPilot& pilot = autopilots[0];
  const int32_t count = int32_t(pilot.path.size());
  const int32_t target = pilot.path_target;
  ASSERT_GT(target, 10);
  ASSERT_GT(count - target, 2);
  const int32_t now = sim_tick;
  for (int32_t tick = now; tick < now + count; ++tick) {
    sim_tick = tick;
    pilot.path_target = target;
    pilot.ap_mode = 3;
    pilot.last_progress_tick = tick - int32_t(41 / SIM_STEP);
    autopilot_drive(bike, pilot, true, session_autopilot_context());
    EXPECT_GT(pilot.path_target, target) << "at tick " << tick;
    EXPECT_LT(pilot.path_target, count) << "at tick " << tick;
  }
}

// A robot its path brings to a standstill, as in a queue of bikes, stays upright with a foot
// down instead of falling onto its side at walking pace.
// In the air a robot holds its bars straight. Turned to follow the front wheel's way, which a
// take-off a little across the line sets off the fork's, they swung the spinning wheel and
// rolled the bike before it landed.
TEST_F(AutoPilotTest, RobotInTheAirHoldsItsBarsStraight) {
  const Riding w = robot_riding();
  AutoPilot& pilot = autopilots[0];
  const float up[3] = {0, 20, 0};
  bike_translate(w.bike, up);
  constexpr double SPEED = 50, ACROSS = 0.3;  // ft/s, rad off the bike's heading
  // Flying; the front wheel clipping a table's edge on the way down. On such a touch the ground
  // controller turned the bars to full lock at 60 ft/s, and the bike landed leaning and fell.
  // Touching down after a hop over a roller, it steers as on the ground.
  struct Case {
    float front_depth, rear_depth;  // ft, as the contacts find them
    double flown;                   // s both wheels were off the ground before
    bool straight;
  };
  const Case cases[] = {{0, 0, 0, true}, {0.1f, 0, 1, true}, {0.1f, 0, 0.05, false}};
  for (const Case& c : cases) {
    set_moving(w.bike, SPEED, w.fx * std::cos(ACROSS) + w.rx * std::sin(ACROSS), w.fz * std::cos(ACROSS) + w.rz * std::sin(ACROSS));
    w.bike->front.depth = c.front_depth;
    w.bike->rear.depth = c.rear_depth;
    pilot.flight_tick = c.flown > 0 ? sim_tick - int32_t(c.flown / SIM_STEP) : -1;
    pilot.landing = false;
    autopilot_field_forget();
    autopilot_step(w.bike, session_autopilot_context());
    const float brakes = w.bike->controls.front_brake + w.bike->controls.rear_brake;
    if (c.straight) {
      EXPECT_NEAR(w.bike->controls.steer, 0, 0.05) << "front " << c.front_depth << ", rear " << c.rear_depth;
      EXPECT_EQ(brakes, 0.0f) << "front " << c.front_depth << ", rear " << c.rear_depth;
    } else {
      EXPECT_GT(std::fabs(w.bike->controls.steer), 0.2f) << "after a hop of " << c.flown << " s";
    }
  }
}

TEST_F(AutoPilotTest, RobotBroughtToAStandstillStaysUpright) {
  Bike* bike = one_robot(1);
  run_until(race_start_tick + int32_t(8 / SIM_STEP), [] {});
  AutoPilot& pilot = autopilots[0];
  ASSERT_EQ(pilot.ap_mode, 0);
  ASSERT_GT(bike_frame_speed(bike), 15.0f);
  for (LinePoint& p : pilot.path) p.speed = 0;
  double worst_roll = 0;
  run_until(sim_tick + int32_t(2.75 / SIM_STEP), [&] { worst_roll = std::max(worst_roll, std::fabs(double(roll_angle(bike)))); });
  EXPECT_LT(bike_frame_speed(bike), 1.0f);
  EXPECT_LT(worst_roll, 0.6);
}

// Stopped at the foot of a roller's face at full throttle, a robot spun its rear tyre at 50 ft/s,
// where the ground grips least, and stood there until it was dragged, with the queue behind it.
// With the tyre's surface outrunning the ground it eases the throttle until the tyre bites, in
// normal riding and in recovery; a tyre that rolls gets the throttle its speed asks for.
// A sliding tyre grips less: a robot eases the throttle while its rear tyre spins, on its line
// and in recovery, and braking hard eases the brake of a wheel that slides (the rear stepping out
// behind a slower bike, then flicking the bike over when let go, felled robots in traffic).
// Leant far over, it eases both brakes too.
TEST_F(AutoPilotTest, RobotEasesTheControlOfATyreThatSlides) {
  Bike* bike = one_robot(1);
  run_until(race_start_tick + int32_t(8 / SIM_STEP), [] {});
  AutoPilot& pilot = autopilots[0];
  ASSERT_GT(bike->rear.depth, 0.0f);
  ASSERT_GT(bike->front.depth, 0.0f);
  const dReal* r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
  const double fx = -r[2], fz = -r[10];
  enum Control { THROTTLE, REAR_BRAKE, FRONT_BRAKE };
  struct Case {
    int mode;
    double speed;       // ft/s forward: fast enough, the robot brakes as hard as it can
    double rear, front;  // ft/s the tyre's surface slides backwards over the ground (a braked
                         // wheel's slides forwards: negative)
    Control control;
    bool eased;
    double roll = 0;  // rad the frame leans
  };
  const Case cases[] = {
      {0, 0, 0, 0, THROTTLE, false},          {0, 0, 40, 0, THROTTLE, true},
      {3, 0, 0, 0, THROTTLE, false},          {3, 0, 40, 0, THROTTLE, true},
      {0, 150, 0, 0, REAR_BRAKE, false},      {0, 150, -15, 0, REAR_BRAKE, true},
      {0, 150, -15, 0, FRONT_BRAKE, false},   {0, 150, 0, -15, FRONT_BRAKE, true},
      {0, 150, 0, 0, REAR_BRAKE, true, 0.8},  {0, 150, 0, 0, FRONT_BRAKE, true, -0.8},
  };
  dMatrix3 upright;
  std::copy(r, r + 12, upright);
  for (const Case& c : cases) {
    dMatrix3 about_forward, leaning;  // the frame's forward axis is its -z
    dRFromAxisAndAngle(about_forward, 0, 0, 1, c.roll);
    dMultiply0_333(leaning, upright, about_forward);
    dBodySetRotation(bike->bodies[BODY_FRAME], leaning);
    set_moving(bike, c.speed, fx, fz);
    for (int k = 0; k < 3; k++) {
      bike->rear.slip_velocity[k] = float(c.rear * r[2 + 4 * k]);  // along +z: backwards
      bike->front.slip_velocity[k] = float(c.front * r[2 + 4 * k]);
    }
    pilot.ap_mode = c.mode;
    pilot.last_progress_tick = sim_tick;
    pilot.throttle_memory = 1;
    autopilot_field_forget();
    autopilot_step(bike, session_autopilot_context());
    const RiderControls& controls = bike->controls;
    const float value = c.control == THROTTLE     ? controls.throttle
                        : c.control == REAR_BRAKE ? controls.rear_brake
                                                  : controls.front_brake;
    const std::string what = "mode " + std::to_string(c.mode) + " at " + std::to_string(int(c.speed)) +
                              " ft/s, slides " + std::to_string(int(c.rear)) + "/" + std::to_string(int(c.front)) +
                              ", leaning " + std::to_string(c.roll);
    if (c.eased)
      EXPECT_LT(value, 0.5f) << what << ", control " << c.control;
    else
      EXPECT_GT(value, 0.9f) << what << ", control " << c.control;
  }
}

// A robot finding its way back keeps its distance as on its line: riding at 8 ft/s towards -z
// (so its footprint points that way) with a bike standing just ahead it does not open the
// throttle; with that bike moved well aside it rides on. At rest its direction of travel means
// nothing, and two robots standing side by side must not wait for each other: it sets off.
TEST_F(AutoPilotTest, RecoveringRobotWaitsBehindABikeJustAhead) {
  two_robots_on_the_gate();
  if (HasFatalFailure()) return;
  Bike* robot = game.slot_bike[0];
  Bike* other = game.slot_bike[1];
  ASSERT_FALSE(autopilots[0].path.empty());
  struct Case {
    double dx, dz;  // ft from the robot's frame to where the other bike's frame is put
    double speed;   // ft/s of the robot towards -z
    bool waits;
  };
  const Case cases[] = {{0, -7, 8, true}, {30, 0, 8, false}, {0, -7, 0, false}};
  for (const Case& c : cases) {
    put_other(robot, other, c.dx, c.dz);
    set_moving(robot, c.speed, 0, -1);
    set_moving(other, 0, 0, -1);
    autopilot_field_forget();
    autopilots[0].ap_mode = 3;
    autopilots[0].last_progress_tick = sim_tick;
    autopilot_drive(robot, autopilots[0], true, session_autopilot_context());
    if (c.waits)
      EXPECT_EQ(robot->controls.throttle, 0.0f) << c.dx << ", " << c.dz << " at " << c.speed;
    else
      EXPECT_GT(robot->controls.throttle, 0.5f) << c.dx << ", " << c.dz << " at " << c.speed;
  }
}

// A robot slowed by a bike ahead while it climbs a steep face of its path keeps enough speed to
// get up it: stopped there, it could not climb it from a standstill and the queue behind it stood
// with it. Behind a slow bike on flat ground, or with the bike ahead right in front of it, it
// slows down as before.
TEST_F(AutoPilotTest, RobotBehindASlowBikeKeepsClimbingAFace) {
  two_robots_riding();
  if (HasFatalFailure()) return;
  Bike* robot = game.slot_bike[0];
  Bike* other = game.slot_bike[1];
  AutoPilot& pilot = autopilots[0];
  ASSERT_EQ(pilot.ap_mode, 0);
  // On the ground all the way: no jump ahead for the robot to hold its take-off speed for.
  std::vector<LinePoint> flat = pilot.path;
  for (LinePoint& p : flat) p.speed = std::fabs(p.speed);
  struct Case {
    bool face;    // the path rises steeply from the point the robot has just passed
    double ahead;  // ft from the robot's frame to the slow bike's, along its heading
    bool brakes;
  };
  const Case cases[] = {{true, 14, false}, {false, 14, true}, {true, 6, true}};
  for (const Case& c : cases) {
    ride_in_line(robot, other, c.ahead, 7, 0.5);
    pilot.path = flat;
    pilot.ap_mode = 0;
    pilot.last_progress_tick = sim_tick;
    const int32_t i0 = int32_t(autopilot_path_position(robot));
    if (c.face)
      for (size_t i = size_t(i0); i < pilot.path.size(); ++i) pilot.path[i].y += 4.0f * float(i + 1 - size_t(i0));
    autopilot_field_forget();
    autopilot_drive(robot, pilot, true, session_autopilot_context());
    if (c.brakes)
      EXPECT_GT(robot->controls.rear_brake, 0.5f) << (c.face ? "face, " : "flat, ") << c.ahead << " ft";
    else
      EXPECT_EQ(robot->controls.rear_brake, 0.0f) << (c.face ? "face, " : "flat, ") << c.ahead << " ft";
  }
}

// Approaching a jump a robot holds the speed its line took off at, even behind a slower bike:
// slowing, it would land short. But not into a bike lying on the jump: holding the take-off
// speed, robots rode at 50 ft/s into a fallen one the follow rule had them stop for. Behind a
// bike flying the jump at its speed, it holds on. Seen on the gap in time (1.75 s before the
// take-off), out of its footprint's reach, a bike lying there or crawling over it has the robot
// roll the jump and brake for the rolling pace: amateurs' lines fly the triple or roll its
// mounds at 15 ft/s, and robots flying in behind the rollers landed on them.
TEST_F(AutoPilotTest, RobotHoldsItsTakeOffSpeedUnlessABikeIsOnTheJump) {
  two_robots_riding();
  if (HasFatalFailure()) return;
  Bike* robot = game.slot_bike[0];
  Bike* other = game.slot_bike[1];
  AutoPilot& pilot = autopilots[0];
  constexpr double SPEED = 40, TAKE_OFF = 50;  // ft/s
  const std::vector<LinePoint> riding = pilot.path;
  enum Where { AHEAD_30_FT, ON_THE_GAP, FAR_AWAY };
  struct Case {
    const char* name;
    size_t take_off_points;  // path points (0.25 s each) to the airborne stretch
    Where where;
    double other_speed;  // ft/s, along the robot's heading
    bool down;
    bool brakes, rolls;
  };
  const Case cases[] = {
      {"lying 30 ft ahead", 3, AHEAD_30_FT, 0, true, true, false},
      {"standing 30 ft ahead", 3, AHEAD_30_FT, 0, false, true, false},
      {"flying 30 ft ahead", 3, AHEAD_30_FT, TAKE_OFF, false, false, false},
      {"lying on the gap", 7, ON_THE_GAP, 0, true, true, true},
      {"crawling over the gap", 7, ON_THE_GAP, 10, false, true, true},
      {"flying over the gap", 7, ON_THE_GAP, TAKE_OFF, false, false, false},
      {"far away", 7, FAR_AWAY, 0, true, false, false},
  };
  for (const Case& c : cases) {
    pilot.path = riding;
    pilot.ap_mode = 0;
    pilot.roll_end = -1;
    pilot.last_progress_tick = sim_tick;
    const size_t i0 = size_t(autopilot_path_position(robot));
    for (size_t i = i0; i < pilot.path.size(); ++i) {
      const bool airborne = i >= i0 + c.take_off_points && i < i0 + c.take_off_points + 4;
      pilot.path[i].speed = float(airborne ? -TAKE_OFF : TAKE_OFF);
    }
    ride_in_line(robot, other, c.where == AHEAD_30_FT ? 30 : 0, SPEED, c.other_speed);
    if (c.where != AHEAD_30_FT) {
      const LinePoint& gap = pilot.path[i0 + c.take_off_points + 2];
      const dReal* own = dBodyGetPosition(robot->bodies[BODY_FRAME]);
      put_other(robot, other, c.where == ON_THE_GAP ? gap.x - own[0] : 500, c.where == ON_THE_GAP ? gap.z - own[2] : 500);
    }
    other->crash_timer = c.down ? 1 : 0;
    autopilot_field_forget();
    autopilot_drive(robot, pilot, true, session_autopilot_context());
    EXPECT_EQ(pilot.roll_end >= 0, c.rolls) << c.name;
    if (c.brakes)
      EXPECT_GT(robot->controls.rear_brake, 0.5f) << c.name;
    else
      EXPECT_EQ(robot->controls.rear_brake, 0.0f) << c.name;
  }
  other->crash_timer = 0;
}

// Two bikes that ran into each other in the pack stayed locked for minutes, one's front wheel
// resting on the other's rear. The robot on top finds the bike under its front wheel: put with
// its wheel 2.2 ft over the other's rear wheel it does; 6 ft aside, or at the same height, not.
TEST_F(AutoPilotTest, RobotFindsTheBikeUnderItsFrontWheel) {
  two_robots_riding();
  if (HasFatalFailure()) return;
  Bike* robot = game.slot_bike[0];
  Bike* other = game.slot_bike[1];
  struct Case {
    double aside, up;  // ft from the other's rear wheel to the robot's front wheel
    bool found;
  };
  const Case cases[] = {{0, 2.2, true}, {6, 2.2, false}, {0, -0.5, false}};
  for (const Case& c : cases) {
    const dReal* at = dBodyGetPosition(other->bodies[BODY_REAR_WHEEL]);
    const dReal* wheel = dBodyGetPosition(robot->bodies[BODY_FRONT_WHEEL]);
    const float offset[3] = {float(at[0] + c.aside - wheel[0]), float(at[1] + c.up - wheel[1]), float(at[2] - wheel[2])};
    bike_translate(robot, offset);
    autopilot_field_forget();
    EXPECT_EQ(field_bike_under_front_wheel(robot, session_autopilot_context()), c.found ? other : nullptr)
        << c.aside << " ft aside, " << c.up << " ft up";
  }
}

// A slower robot beside and ahead of another, both heading the same way, 6 ft apart: its
// velocity leads past the robot's lane, so only its path shows where it goes. A path swinging
// across the robot's lane makes it the bike ahead (the robots of a novice race swerving back
// from a wide exit were seen only once the swerve had begun, and collided); a path carrying
// straight on, or swinging away, does not.
TEST_F(AutoPilotTest, RobotSeesABikeWhosePathCrossesItsLane) {
  two_robots_riding();
  if (HasFatalFailure()) return;
  Bike* robot = game.slot_bike[0];
  Bike* other = game.slot_bike[1];
  const dReal* r = dBodyGetRotation(robot->bodies[BODY_FRAME]);
  const double len = std::hypot(r[2], r[10]);
  const double fx = -r[2] / len, fz = -r[10] / len, rx = -fz, rz = fx;  // forward, right
  constexpr double AHEAD = 10, LEFT = 6, SPEED = 45, OTHER_SPEED = 35;
  ride_in_line(robot, other, 0, SPEED, OTHER_SPEED);
  put_other(robot, other, AHEAD * fx - LEFT * rx, AHEAD * fz - LEFT * rz);
  AutoPilot& pilot = autopilots[1];
  struct Case {
    const char* path;
    double right_per_point;  // ft the other's path swings right every 10 ft ahead
    bool ahead;
  };
  const Case cases[] = {{"swings across", 2, true}, {"runs straight", 0, false}, {"swings away", -2, false}};
  for (const Case& c : cases) {
    const dReal* at = dBodyGetPosition(other->bodies[BODY_FRAME]);
    for (int k = 0; k < 8; ++k) {
      LinePoint& p = pilot.path[size_t(k)];
      p.x = float(at[0] + 10 * k * fx + c.right_per_point * k * rx);
      p.z = float(at[2] + 10 * k * fz + c.right_per_point * k * rz);
    }
    pilot.path_target = 6;
    autopilot_field_forget();
    const Vec3d back = field_back_of(robot);
    EXPECT_EQ(field_bike_ahead(robot, back, SPEED, session_autopilot_context()), c.ahead ? other : nullptr) << c.path;
  }
}

// Two bikes hooked on each other after a fall crawled about together for minutes, each robot's
// recovery dragging both. A robot 5 ft from another bike without progress for over 8 s is
// lifted clear onto its path ahead, 10 ft or more from the other bike; after 7 s it is not, nor
// when the other robot, in a higher slot, is as stuck (that one is lifted instead).
TEST_F(AutoPilotTest, RobotHookedOnAnotherBikeIsLiftedClear) {
  two_robots_riding();
  if (HasFatalFailure()) return;
  Bike* robot = game.slot_bike[0];
  Bike* other = game.slot_bike[1];
  struct Case {
    double seconds;     // without progress, the other bike close by
    bool other_stuck;   // the robot in slot 1 as long
    bool lifted;
  };
  const Case cases[] = {{9, false, true}, {7, false, false}, {9, true, false}};
  for (const Case& c : cases) {
    ride_in_line(robot, other, 0, 0, 0);
    put_other(robot, other, 5, 0);
    const Vec3d before = to_vec(dBodyGetPosition(robot->bodies[BODY_FRAME]));
    const int32_t since = sim_tick - int32_t(c.seconds / SIM_STEP);
    AutoPilot& pilot = autopilots[0];
    pilot.ap_mode = 3;
    pilot.last_progress_tick = pilot.apart_tick = since;
    autopilots[1].last_progress_tick = autopilots[1].apart_tick = c.other_stuck ? since : sim_tick;
    autopilot_field_forget();
    autopilot_drive(robot, pilot, true, session_autopilot_context());
    const Vec3d at = to_vec(dBodyGetPosition(robot->bodies[BODY_FRAME]));
    const Vec3d theirs = to_vec(dBodyGetPosition(other->bodies[BODY_FRAME]));
    const bool moved = std::hypot(at.x - before.x, at.z - before.z) > 1;
    EXPECT_EQ(moved, c.lifted) << c.seconds << " s" << (c.other_stuck ? ", the other robot as stuck" : "");
    if (moved) {
      EXPECT_GE(std::hypot(at.x - theirs.x, at.z - theirs.z), 10) << "lifted next to the other bike";
    }
  }
}

// A robot standing still in recovery is pulled back (the pull lifts half its weight off the
// frame) once it has stood long enough; the world is not stepped, so the bikes stay where they
// are. `each` runs before every step of the auto pilot.
template <typename Each>
bool pulled_back_after(Bike* robot, double seconds, Each each) {
  AutoPilot& pilot = autopilots[0];
  pilot.ap_mode = 3;
  pilot.last_progress_tick = pilot.wheel_free_tick = sim_tick;
  const int32_t end = sim_tick + int32_t(seconds / SIM_STEP);
  bool pulled = false;
  for (; sim_tick < end; ++sim_tick) {
    each();
    dBodySetForce(robot->bodies[BODY_FRAME], 0, 0, 0);
    autopilot_drive(robot, pilot, true, session_autopilot_context());
    pulled = dBodyGetForce(robot->bodies[BODY_FRAME])[1] > 0;
  }
  return pulled;
}

// Two robots that ran into each other stayed together for over a minute, one's front wheel on
// the other bike. A wheel resting on a bike touches it (its contact has a depth, not with the
// ground) or, lifted a little, nothing: either way the robot on top backs off after a second.
// With its wheel on the ground it does not.
TEST_F(AutoPilotTest, RobotBacksOffTheBikeItsFrontWheelRestsOn) {
  two_robots_riding();
  if (HasFatalFailure()) return;
  Bike* robot = game.slot_bike[0];
  Bike* other = game.slot_bike[1];
  const dReal* at = dBodyGetPosition(other->bodies[BODY_REAR_WHEEL]);
  const dReal* wheel = dBodyGetPosition(robot->bodies[BODY_FRONT_WHEEL]);
  const float offset[3] = {float(at[0] - wheel[0]), float(at[1] + 2.2 - wheel[1]), float(at[2] - wheel[2])};
  bike_translate(robot, offset);
  set_moving(robot, 0, 0, -1);
  struct Case {
    float depth;
    bool on_ground;
    bool backs_off;
  };
  const Case cases[] = {{0.1f, false, true}, {0, false, true}, {0.1f, true, false}};
  for (const Case& c : cases) {
    const bool pulled = pulled_back_after(robot, 1.25, [&] {
      robot->front.depth = c.depth;
      robot->front.on_ground = c.on_ground;
    });
    EXPECT_EQ(pulled, c.backs_off) << "front wheel depth " << c.depth << (c.on_ground ? " on the ground" : " off it");
  }
}

}  // namespace

// Footprints of two bikes meet when their rectangles overlap, whichever edges cross, and also
// when no edges cross at all: bikes in one lane (parallel sides) or a short footprint inside a
// long one. Bikes ride towards -z unless the case turns them; back = (sin a, cos a) for yaw a.
TEST(FootprintTest, MeetWhenTheRectanglesOverlap) {
  struct Case {
    const char* name;
    double x, z, yaw, speed;  // the other bike; this one stands at the origin
    double own_speed;
    bool meet;
  };
  const double quarter = 1.5707963267948966;
  const Case cases[] = {
      {"same lane, 20 ft ahead", 0, -20, 0, 20, 20, true},
      {"same lane, 27 ft ahead, footprints overlap by 1 ft", 0, -27, 0, 20, 20, true},
      {"same lane, 29 ft ahead, 1 ft apart", 0, -29, 0, 20, 20, false},
      {"slow bike inside a fast bike's footprint", 0.5, -15, 0, 0, 40, true},
      {"side by side on the gate, 3.25 ft apart", 3.25, 0, 0, 0, 0, true},
      {"side by side, 4.5 ft apart", 4.5, 0, 0, 0, 0, false},
      {"crossing from the right", 10, -10, quarter, 15, 15, true},
      {"20 ft behind, 2 ft short of this bike", 0, 20, 0, 10, 10, false},
      {"head on", 0, -50, 2 * quarter, 25, 25, true},
  };
  for (const Case& c : cases) {
    const Footprint own = autopilot_footprint(0, 0, 0, 1, c.own_speed);
    const Footprint other = autopilot_footprint(c.x, c.z, std::sin(c.yaw), std::cos(c.yaw), c.speed);
    EXPECT_EQ(autopilot_footprints_meet(own, other), c.meet) << c.name;
    EXPECT_EQ(autopilot_footprints_meet(other, own), c.meet) << c.name << " (other way round)";
  }
}

// The ground's limit on the lean target skips the slope's arctangent when the target is well
// inside the grip; it must give the plain clamp's value to the bit, including targets at and
// just past the bounds, steep and overturned normals and grips of 0 or less.
TEST(GroundClampTest, SameAsThePlainClamp) {
  std::mt19937 random(15);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  int skipped = 0;
  for (int i = 0; i < 200000; ++i) {
    const double roll = uniform(-1.6, 1.6);
    const double nx = i % 7 == 0 ? uniform(-1, 1) : uniform(-0.3, 0.3);
    const double ny = i % 11 == 0 ? uniform(-1, 0.05) : uniform(0.5, 1);
    const double psi = i % 13 == 0 ? uniform(-0.2, 0.1) : std::min(std::atan(uniform(0, 3)), 1.1780972);
    const double phi = std::atan2(nx, ny);
    double theta;
    switch (i % 4) {
      case 0: theta = uniform(-1.6, 1.6); break;
      case 1: theta = roll + uniform(-0.2, 0.2); break;
      case 2: theta = roll - phi + psi; break;  // on the upper bound
      default: theta = std::nextafter(roll - phi - psi, -10.0); break;  // just below the lower one
    }
    const double plain = std::clamp(theta, roll - phi - psi, roll - phi + psi);
    const double got = autopilot_ground_clamp(theta, roll, nx, ny, psi);
    ASSERT_EQ(std::memcmp(&plain, &got, sizeof got), 0)
        << "theta " << theta << " roll " << roll << " n " << nx << ", " << ny << " psi " << psi;
    skipped += plain == theta && ny > 0 && std::fabs(theta - roll) + std::fabs(nx) / ny + 1e-9 <= psi;
  }
  EXPECT_GT(skipped, 10000);  // the quick answer was taken often enough to be tested
}

// The turn to the aim point overshoots the aim from the present circle so the bike turns in
// decisively. An aim far inside that circle (a robot run wide of a hairpin, its aim almost
// straight to its side) was moved past the circle's centre and the bike turned wider than the
// plain circle through the aim, wider even than it was turning: it rode round its target just
// beyond the lookahead radius and off the track. A racing robot turns there no wider than the
// plain circle, and no tighter than it can lean for at its speed (braking while it leans); the
// lap teacher's rides keep the overshoot its shipped lines were ridden with, and an aim near the
// present circle, straight on or behind is turned to as before.
TEST(AimRadiusTest, NeverWiderThanThePlainCircleFarInsideThePresentOne) {
  struct Case {
    const char* name;
    double ax, af, radius;  // aim ft to the right and ahead; present turn's signed radius
    double tightest;        // ft; 0 for the teacher's rides
    double low, high;       // the radius returned lies within these
  };
  const double plain = (69.0 * 69 + 5 * 5) / (2 * 69.0);  // 34.7 ft
  const Case cases[] = {
      {"far inside, turning right", 69, 5, 75, 10, 10, plain},
      {"far inside, turning left", -69, 5, -75, 10, -plain, -10},
      {"far inside, too fast for the plain circle", 69, 5, 75, 60, 60, 60},
      {"far inside, the teacher's ride", 69, 5, 75, 0, 100, 110},
      {"near the circle", 20, 40, 55, 10, 30, 60},
      {"straight on", 10, 60, 1e9, 10, 60, 1e9},
      {"behind, to the left", -5, -3, 40, 10, -10, -10},
  };
  for (const Case& c : cases) {
    const double r = autopilot_aim_radius(c.ax, c.af, c.radius, c.tightest);
    EXPECT_GE(r, c.low) << c.name;
    EXPECT_LE(r, c.high) << c.name;
  }
  // Near the circle both ways agree.
  EXPECT_EQ(autopilot_aim_radius(20, 40, 55, 10), autopilot_aim_radius(20, 40, 55, 0));
}

// The follow rule down a chain of bikes in one lane, each a little closer than the gap it keeps
// behind the one ahead and riding at that one's target: the last keeps most of the leader's
// speed instead of a fraction that shrinks with every bike. A robot close behind a slower bike
// still rides slower than it, and at the gate (the first 3 s) it rides no faster than it.
TEST(FollowRuleTest, SlowsBehindABikeWithoutCompoundingDownAChain) {
  constexpr double LEADER = 50;  // ft/s
  constexpr double RACE_SECONDS = 10;  // the gap kept is 20 ft now
  double speed = LEADER;
  for (int bike = 1; bike <= 8; ++bike) {
    bool eased = false;
    speed = autopilot_follow_target(speed, 70, 18, speed, RACE_SECONDS, &eased);
  }
  EXPECT_GT(speed, 0.8 * LEADER) << "the eighth bike of the chain";

  struct Case {
    const char* name;
    double v, s, d, vt, race_seconds;
    double at_most;  // the target must be below this (strictly), at_least at or above the other
    double at_least;
  };
  const Case cases[] = {
      {"5 ft behind a slower bike", 40, 50, 5, 30, 10, 30, 0},
      {"at the gate, touching the bike ahead", 10, 30, 3, 12, 1, 12.0001, 12},
      {"far behind, closing slowly", 30, 30, 60, 28, 10, 30.0001, 29.9999},
      {"closing fast on a slower bike", 60, 60, 40, 20, 10, 60, 0},
      // Opening the gap behind a bike as fast: a touch of brake (v - s is the brake share), not
      // full brakes; closing fast at 13 ft it still slows below the bike ahead.
      {"14 ft behind a bike as fast", 35, 50, 14, 35, 10, 35, 34.5},
      {"13 ft behind, closing fast", 45, 50, 13, 30, 10, 30, 0},
      // Late in a race the gap kept has shrunk, but one that came too close still drops back.
      {"4 ft behind a bike as fast, late in the race", 33, 50, 4, 33, 300, 30, 0},
  };
  for (const Case& c : cases) {
    bool eased = false;
    const double s = autopilot_follow_target(c.v, c.s, c.d, c.vt, c.race_seconds, &eased);
    EXPECT_LT(s, c.at_most) << c.name;
    EXPECT_GE(s, c.at_least) << c.name;
  }
}
