// Falls and jumps of a headless race: each fall is printed with the slot, the time and what the
// rider was doing; each jump of the course counts its passes, the passes flown over the whole
// gap, the airtime and the landings that ended in a crash.
#include "tools/sim/race_watch.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/constants.h"
#include "common/tick.h"
#include "core/game.h"
#include "race/race.h"
#include "physics/bike.h"
#include "robots/autopilot.h"
#include "tools/data/course.h"
#include "tools/data/track_design.h"

namespace {

constexpr double LAUNCH_AFTER = 3;     // s after the launch ends that a fall still counts as the launch's
constexpr double TRAFFIC_SECONDS = 1;  // s a bike this close before a fall makes it a traffic fall
constexpr double TRAFFIC_DISTANCE = 6;  // ft between two frames
constexpr double JUMP_SECONDS = 1.5;    // s since both wheels were off the ground for a jump fall
constexpr double LANDING_SECONDS = 1;   // s after leaving a jump a crash still counts as its landing's
constexpr double GAP_MARGIN = 3;        // ft of the gap at either end a flying frame may be over ground
constexpr double JUMP_APPROACH = 10;    // ft before the lip and past the landing that belong to a pass
constexpr double JUMP_SIDE_MARGIN = 5;  // ft beside the track that still count

const char* const PHASE_NAMES[FALL_PHASES] = {"launch", "bend", "jump", "traffic"};

struct RiderWatch {
  int crashes = 0;
  size_t gates = 0;              // gate ticks recorded: grows with every new gate touched
  int32_t progress_tick = -1;    // when that last grew, or the rider was last down
  int32_t longest_stall = 0;     // ticks
  float stall_x = 0, stall_z = 0;  // where the frame was when the gate count last grew
  int32_t last_close_tick = -1000000;
  int32_t last_air_tick = -1000000;
};
RiderWatch riders[SLOT_COUNT];
int falls[FALL_PHASES];
double stall_report = 1e300;  // s: a gate count standing still longer is printed when it moves on

// One jump of the course: its straight's frame and its gap, in ft along the feature.
struct Jump {
  const char* name;
  double x, z, dx, dz, half_width;
  double lip, land;
  // Totals over the race.
  int passes = 0, cleared = 0, crashed = 0;
  double airtime = 0;
};
// A bike's pass over one jump.
struct Pass {
  bool on = false;
  bool flown = true;    // airborne every step the frame was over the gap
  bool reached = false;  // the frame got to the far end of the gap
  double air = 0, longest = 0;  // s
  int crashes = 0;
  int32_t left_tick = -1;  // when the pass ended, until its landing's crash window closes
  int landing_crashes = 0;
};
std::vector<Jump> jumps;
std::vector<Pass> passes;  // [slot * jumps + jump]
bool watching_jumps = false;

bool airborne(const Bike* bike) { return bike->front.depth <= 0 && bike->rear.depth <= 0; }

FallPhase fall_phase(int slot, const Bike* bike) {
  const AutoPilot& pilot = autopilots[slot];
  const int32_t launch_end = pilot.launch_end_tick >= 0 ? pilot.launch_end_tick : race_start_tick;
  if (sim_tick <= launch_end + int32_t(LAUNCH_AFTER * TICKS_PER_SECOND)) return FALL_LAUNCH;
  if (sim_tick - riders[slot].last_close_tick <= int32_t(TRAFFIC_SECONDS * TICKS_PER_SECOND)) return FALL_TRAFFIC;
  if (sim_tick - riders[slot].last_air_tick <= int32_t(JUMP_SECONDS * TICKS_PER_SECOND) || airborne(bike))
    return FALL_JUMP;
  return FALL_BEND;
}

void note_close_bikes() {
  const double d2_max = TRAFFIC_DISTANCE * TRAFFIC_DISTANCE;
  for (int a = 0; a < SLOT_COUNT; a++) {
    const Bike* ba = game.slot_bike[a];
    if (!ba) continue;
    const dReal* pa = dBodyGetPosition(ba->bodies[BODY_FRAME]);
    for (int b = a + 1; b < SLOT_COUNT; b++) {
      const Bike* bb = game.slot_bike[b];
      if (!bb) continue;
      const dReal* pb = dBodyGetPosition(bb->bodies[BODY_FRAME]);
      const double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
      if (dx * dx + dy * dy + dz * dz <= d2_max) riders[a].last_close_tick = riders[b].last_close_tick = sim_tick;
    }
  }
}

void jumps_after_step(int slot, const Bike* bike) {
  const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
  const bool flying = airborne(bike);
  for (size_t j = 0; j < jumps.size(); j++) {
    Jump& jump = jumps[j];
    Pass& pass = passes[size_t(slot) * jumps.size() + j];
    if (pass.left_tick >= 0) {
      if (bike->crash_count > pass.crashes) {
        pass.landing_crashes++;
        pass.crashes = bike->crash_count;
      }
      if (sim_tick - pass.left_tick > int32_t(LANDING_SECONDS * TICKS_PER_SECOND)) {
        jump.crashed += pass.landing_crashes > 0;
        pass.left_tick = -1;
      }
    }
    const double ox = p[0] - jump.x, oz = p[2] - jump.z;
    const double along = ox * jump.dx + oz * jump.dz;
    const double side = std::fabs(ox * jump.dz - oz * jump.dx);
    const bool inside = side <= jump.half_width + JUMP_SIDE_MARGIN && along >= jump.lip - JUMP_APPROACH &&
                        along <= jump.land + JUMP_APPROACH;
    if (!pass.on) {
      // A pass starts on the approach, riding the jump's way.
      if (!inside || along > jump.lip || v[0] * jump.dx + v[2] * jump.dz <= 0) continue;
      if (pass.left_tick >= 0) jump.crashed += pass.landing_crashes > 0;
      pass = Pass{};
      pass.on = true;
      pass.crashes = bike->crash_count;
    }
    if (inside) {
      if (along >= jump.lip + GAP_MARGIN && along <= jump.land - GAP_MARGIN && !flying) pass.flown = false;
      if (along > jump.land - GAP_MARGIN) pass.reached = true;
      if (bike->crash_count > pass.crashes) {
        pass.landing_crashes++;
        pass.crashes = bike->crash_count;
      }
      pass.air = flying ? pass.air + SIM_STEP : 0;
      pass.longest = std::max(pass.longest, pass.air);
      continue;
    }
    // Out of the jump's ground: a pass that went on past the landing counts.
    pass.on = false;
    if (along < jump.land) continue;  // turned back or rode off to the side before the gap
    jump.passes++;
    jump.cleared += pass.flown && pass.reached;
    jump.airtime += pass.longest;
    pass.left_tick = sim_tick;
  }
}

}  // namespace

const char* fall_phase_name(FallPhase phase) { return PHASE_NAMES[phase]; }

void race_watch_begin(double stall_seconds) {
  stall_report = stall_seconds;
  for (RiderWatch& r : riders) r = RiderWatch{};
  for (int slot = 0; slot < SLOT_COUNT; slot++)
    if (game.slot_bike[slot]) riders[slot].crashes = game.slot_bike[slot]->crash_count;
  std::fill(falls, falls + FALL_PHASES, 0);
  for (Jump& jump : jumps) jump.passes = jump.cleared = jump.crashed = 0, jump.airtime = 0;
  passes.assign(size_t(SLOT_COUNT) * jumps.size(), Pass{});
}

void race_watch_after_step() {
  note_close_bikes();
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    const Bike* bike = game.slot_bike[slot];
    if (!bike) continue;
    RiderWatch& r = riders[slot];
    if (bike->crash_count > r.crashes) {
      const FallPhase phase = fall_phase(slot, bike);
      falls[phase]++;
      const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
      printf("fall: slot %d at %.2f s (%.2f s into the race), %s, at x %.0f z %.0f\n", slot, sim_tick * SIM_STEP,
             (sim_tick - race_start_tick) * SIM_STEP, fall_phase_name(phase), p[0], p[2]);
      r.crashes = bike->crash_count;
    }
    if (airborne(bike)) r.last_air_tick = sim_tick;
    // How long the gate count stands still while the rider is up, from the gate drop on.
    const RiderTiming& timing = race_entrants[slot].timing;
    if (sim_tick >= race_start_tick && !timing.finished) {
      if (r.progress_tick < 0 || timing.gates.size() != r.gates || bike_crashed(bike)) {
        const double stood = (sim_tick - r.progress_tick) * SIM_STEP;
        if (r.progress_tick >= 0 && stood > stall_report) {
          const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
          printf("stall: slot %d stood %.1f s at %zu gates from %.2f s into the race, from x %.0f z %.0f to x %.0f "
                 "z %.0f\n",
                 slot, stood, r.gates, (r.progress_tick - race_start_tick) * SIM_STEP, r.stall_x, r.stall_z, p[0], p[2]);
        }
        const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        r.gates = timing.gates.size();
        r.progress_tick = sim_tick;
        r.stall_x = float(p[0]);
        r.stall_z = float(p[2]);
      }
      r.longest_stall = std::max(r.longest_stall, sim_tick - r.progress_tick);
    }
    if (watching_jumps) jumps_after_step(slot, bike);
  }
}

int race_watch_falls(FallPhase phase) { return falls[phase]; }

void race_watch_print_stalls(double seconds) {
  int worst = -1, over = 0;
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    if (!game.slot_bike[slot]) continue;
    if (worst < 0 || riders[slot].longest_stall > riders[worst].longest_stall) worst = slot;
    over += riders[slot].longest_stall * SIM_STEP > seconds;
  }
  if (worst < 0) return;
  printf("gate count standing still (rider up): longest %.1f s (slot %d), %d riders over %.0f s\n",
         riders[worst].longest_stall * SIM_STEP, worst, over, seconds);
}

bool jumps_watch_begin(const char* track) {
  jumps.clear();
  watching_jumps = false;
  const TrackDesign* design = track_design_find(track);
  if (!design) return false;
  Course course;
  course_build(&course, design->course);
  for (const CourseFeature& f : course.features) {
    float lip, land;
    if (!course_feature_gap(f, &lip, &land)) continue;
    const CourseSample& q = course_at(course.loop, course.straight_start[size_t(f.segment)] + f.offset, true);
    Jump jump;
    jump.name = f.name;
    jump.x = q.x;
    jump.z = q.z;
    jump.dx = q.dx;
    jump.dz = q.dz;
    jump.half_width = q.width / 2;
    jump.lip = lip;
    jump.land = land;
    jumps.push_back(jump);
  }
  passes.assign(size_t(SLOT_COUNT) * jumps.size(), Pass{});
  watching_jumps = true;
  return true;
}

void jumps_print() {
  printf("jump            gap (ft)  passes  in the air over the gap  mean airtime (s)  crashed landings\n");
  for (const Jump& j : jumps) {
    printf("%-15s %8.0f  %6d  %6d (%5.1f %%)         %16.2f  %16d\n", j.name, j.land - j.lip, j.passes, j.cleared,
           j.passes ? 100.0 * j.cleared / j.passes : 0.0, j.passes ? j.airtime / j.passes : 0.0, j.crashed);
  }
}
