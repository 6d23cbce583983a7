// The robot's own path as the auto pilot's controllers read it: its points, the target and
// the next jump, and how it grows (see autopilot_path.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "physics/vec3.h"
#include "race/timing.h"
#include "robots/autopilot.h"

struct Bike;

constexpr double POINT_SECONDS = 0.25;  // path points are this far apart in time
constexpr int32_t REFILL_POINTS = 10;   // extend when fewer remain ahead of the target
constexpr double START_SECONDS = 5;  // s after the gate drops the start sequence may ride the bike until

inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

inline Vec3d point_vec(const LinePoint& p) { return {p.x, p.y, p.z}; }

// Point i of the path, clamped to its ends.
inline const LinePoint& path_point(const AutoPilot& pilot, int32_t i) {
  const int32_t count = static_cast<int32_t>(pilot.path.size());
  return pilot.path[size_t(std::clamp(i, 0, count - 1))];
}

// A point of the path at a fractional index.
inline Vec3d path_at(const AutoPilot& pilot, double index) {
  const int32_t i = static_cast<int32_t>(std::floor(index));
  const double f = index - i;
  return point_vec(path_point(pilot, i)) * (1 - f) + point_vec(path_point(pilot, i + 1)) * f;
}

// The race timing of the robot's slot.
const RiderTiming& rider_timing(const Bike* bike);

// Index of the path point from `first` to `last` (clamped to the path) horizontally nearest to
// (x, z).
int32_t nearest_point(const AutoPilot& pilot, double x, double z, int32_t first, int32_t last);
// The first airborne stretch (two airborne points in a row) from i0 within 20 points; -1 when
// there is none.
int32_t path_next_jump(const AutoPilot& pilot, int32_t i0);
// True when the robot is climbing a steep face of its path or stands at its foot: within
// FACE_LOOK_POINTS points from i0 a rise steeper than FACE_SLOPE (ft up per ft along) ends ahead of
// the frame at `own` (forward the frame's forward axis) and starts less than FACE_FOOT ft ahead.
bool path_at_face(const AutoPilot& pilot, int32_t i0, Vec3d own, Vec3d forward);
constexpr double FACE_SLOPE = 0.25;
constexpr double FACE_FOOT = 6;  // ft
constexpr int32_t FACE_LOOK_POINTS = 4;
// Moves the target on once it is within the lookahead radius, unless the path there runs
// against the bike's heading.
void path_target_advance(const Bike* bike, AutoPilot& pilot);
// A robot whose path has carried it past the next gate without passing it rides back to a point
// of its path before that gate and through it again; call every step after the target advance.
void path_check_gate(const Bike* bike, AutoPilot& pilot);
// The index of the path's last point before the next gate the robot has to pass: its path's
// last point when the path does not reach that gate yet; -1 when not known.
int32_t path_gate_end(const Bike* bike, const AutoPilot& pilot);
// A robot on the ground far off its path (knocked aside, run wide) rides back in recovery, at a
// pace and lean it can turn at, instead of racing back onto its line, unless other bikes are near;
// call after the gate check.
void path_check_line(const Bike* bike, AutoPilot& pilot, const AutopilotContext& context);
// Appends the best line of the next segment to the robot's path.
void path_extend(Bike* bike, AutoPilot& pilot);
