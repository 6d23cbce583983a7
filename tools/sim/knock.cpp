// Knocking a rider sideways and noting when it passes its next gates and ends its lap.
#include "tools/sim/knock.h"

#include <ode/ode.h>

#include <cmath>

#include "core/game.h"
#include "common/tick.h"
#include "core/track_load.h"
#include "physics/bike.h"
#include "race/race.h"
#include "race/timing.h"
#include "track/terrain.h"

// Shifts the whole bike `feet` across its flattened heading, positive to the rider's right; the
// vertical offset is the ground height at the new spot minus the old, so the bike keeps its height
// above ground.
void knock_sideways(Bike* bike, double feet) {
  const dBodyID frame = bike->bodies[BODY_FRAME];
  const dReal* r = dBodyGetRotation(frame);
  // Heading: the frame's forward (-z) axis, flattened; its right is (-fz, 0, fx).
  double fx = -r[2], fz = -r[10];
  const double len = std::sqrt(fx * fx + fz * fz);
  // A frame pointing nearly straight up or down has no usable flat heading, so -z is taken to
  // avoid dividing by almost zero.
  if (len < 1e-6) fx = 0, fz = -1;
  else fx /= len, fz /= len;
  const dReal* p = dBodyGetPosition(frame);
  const float dx = float(-fz * feet), dz = float(fx * feet);
  const float x = float(p[0]), z = float(p[2]);
  float dy = 0;
  if (track_terrain.grid_size > 0)
    dy = terrain_height_at(&track_terrain, x + dx, z + dz) - terrain_height_at(&track_terrain, x, z);
  const float offset[3] = {dx, dy, dz};
  bike_translate(bike, offset);
}

// Call once per step; true when the slot has no bike or a lap ends after the knock. The first call
// at or after knock_tick records gates, laps and crashes, then knocks (feet 0 records only).
bool knock_watch_step(KnockWatch& w) {
  Bike* bike = game.slot_bike[w.slot];
  if (!bike) return true;
  const RiderTiming& timing = race_entrants[w.slot].timing;
  if (!w.knocked) {
    if (sim_tick < w.knock_tick) return false;
    w.knocked = true;
    w.gates_at_knock = gates_passed(timing);
    w.laps_at_knock = laps_completed(timing);
    w.crashes_at_knock = bike->crash_count;
    if (w.feet != 0) knock_sideways(bike, w.feet);
    return false;
  }
  // Set once: knocked after 5 gates, this is the first step with 7.
  if (w.two_gates_tick < 0 && gates_passed(timing) >= w.gates_at_knock + 2) w.two_gates_tick = sim_tick;
  if (w.lap_tick < 0 && laps_completed(timing) > w.laps_at_knock) w.lap_tick = sim_tick;
  return w.lap_tick >= 0;
}
