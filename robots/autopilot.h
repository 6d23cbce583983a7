// The auto pilot's per-robot state, by slot, and where a robot stands along its own path.
#pragma once

#include <cstdint>
#include <vector>

#include "common/constants.h"
#include "robots/lines.h"

struct Bike;
struct Terrain;

struct AutoPilot {
  int32_t personality;  // index into the personality table; 0 = not a robot
  std::vector<LinePoint> path;  // the robot's own path; empty = none
  int32_t path_target;          // index of the point the robot heads for
  int32_t path_segment;         // gate-sequence index of the next segment to append
  int32_t ap_mode;              // 0 normal, 1..3 recovery
  int32_t last_progress_tick;   // sim_tick when path_target last advanced
  float start_timer;            // s; 0 = not yet drawn
  float throttle_memory;
  int32_t lean_limit_tick;  // sim_tick the lean target was last cut by the ground
  int32_t launch_end_tick;  // sim_tick the start handed the bike over to the path; -1 not yet
  int32_t segment_end[4];   // path index of the last point of segment n at n mod 4; -1 none
  int32_t gate_return;      // path index ridden back to before a missed gate; -1 when not returning
  int32_t gate_missed;      // lap-sequence index of that gate while returning; -1 when not returning
  int32_t standing_tick;    // sim_tick a recovering bike last moved or was pulled back (see the recovery)
  float standing_x, standing_z;  // where its frame was then
  int32_t wheel_free_tick;  // sim_tick its front wheel last rested on no other bike
  int32_t apart_tick;       // sim_tick it last had no other bike close by (see the untangling)
  int32_t flight_tick;      // sim_tick both wheels last left the ground; -1 while a wheel is down
  bool landing;             // a long flight has ended and the rear wheel is still off the ground
  int32_t roll_end;         // path index past the landing of a jump it rolls instead; -1 none
  // Its own lane off the gate, while lane_open: the planned line shifted by (lane_x, lane_z) ft,
  // the shift fading out with the distance from the line's start (lane_from_x, lane_from_z).
  bool lane_open;
  float lane_x, lane_z;
  float lane_from_x, lane_from_z;
};

// The state of the robot in each slot (a bike's tag is its slot).
extern AutoPilot autopilots[SLOT_COUNT];

// The auto-pilot state of a bike, null when its tag is no slot.
AutoPilot* autopilot_of(const Bike* bike);
// Clears a slot's state: no personality, empty path, lean_limit_tick -1000000.
void autopilot_reset(AutoPilot& pilot);
// True when the bike is driven by the auto pilot (its personality is not 0).
bool bike_is_robot(const Bike* bike);
// The robot's fractional position along its path (see autopilot_state.cpp).
float autopilot_path_position(const Bike* bike);

// Rows of the personality table: 0 "empty" (no auto pilot), then wren, rook, finch, tester.
constexpr int PERSONALITY_COUNT = 5;
// A row: the line cost types a robot races on, and how quickly it reacts when the gate drops.
struct Personality {
  const char* name;
  int type_close;      // line cost type while the race is close
  int type_far_ahead;  // while leading by more than lead_threshold
  float lead_threshold;  // s
  float reaction_min, reaction_max;  // s after the gate drops
};
extern const Personality PERSONALITIES[PERSONALITY_COUNT];
// Sets the personality by its exact name; an unknown name is logged and rides as wren.
void autopilot_set_personality(Bike* bike, const char* name);
const char* autopilot_personality_name(int personality);
// A robot put down on the course rather than on the start gate (a time trial's run-up), standing
// in the gate of lap-sequence index `gate`: its path starts afresh with the segment from there.
void autopilot_join_at_gate(Bike* bike, int32_t gate);

// What the auto pilot reads of the session around it, filled in by the session.
struct AutopilotContext {
  Bike* const* slot_bikes = nullptr;  // SLOT_COUNT entries, null for an empty slot: the field
  const Terrain* terrain = nullptr;   // the loaded ground, grid_size 0 when none
  int32_t start_ready_tick = 0;       // robots prepare for the start from this tick
  double (*random_u)() = nullptr;     // the next u in [0, 1) of the session's generator
};

// The auto pilot of one robot for this step, after the world step and before the bike's
// post-step: extends its path, runs the start and writes its controls.
void autopilot_step(Bike* bike, const AutopilotContext& context);
// Robots share one view of where every bike is and where it heads, taken at the first robot
// of a step; a session that frees its bikes drops it.
void autopilot_field_forget();
// Rides any bike along the path its owner keeps in `pilot` with the robots' riding aids (target
// advance and the normal or recovery controller, both brakes without a path); the lap teacher
// drives this way. Without may_drag the recovery never drags the bike: only the controls move it.
void autopilot_drive(Bike* bike, AutoPilot& pilot, bool may_drag, const AutopilotContext& context);

// The lean target theta (rad) held within psi (the grip's lean) either side of the lean the
// ground's slope allows at the bike's roll: with (nx, ny) the ground normal's x and y in the
// frame's axes, theta clamped to roll - phi -+ psi, phi = atan2(nx, ny).
double autopilot_ground_clamp(double theta, double roll, double nx, double ny, double psi);

// The signed radius (ft, positive right) of the turn a bike takes to its aim point, ax ft to its
// right and af ft ahead, turning now on a circle of the signed radius (beyond 1e6: straight on):
// the aim is overshot from the present circle so the bike turns in decisively; behind the bike,
// a tight turn of 10 ft to its side. With a tightest radius (ft) above 0, an aim far inside the
// present circle is turned to on a circle no wider than the plain one through it, unless that
// is tighter than `tightest`.
double autopilot_aim_radius(double ax, double af, double radius, double tightest);

// The ground a bike is about to cover, which a robot keeps its distance from: a rectangle in
// x-z, FOOTPRINT_HALF_WIDTH either side of the bike's frame and from FOOTPRINT_REACH behind it
// to FOOTPRINT_REACH + v ahead along its direction of travel (v its speed in ft/s). Corners in
// the order left far ahead, left behind, right behind, right far ahead.
struct Footprint {
  double x[4], z[4];
};
constexpr double FOOTPRINT_HALF_WIDTH = 2;  // ft
constexpr double FOOTPRINT_REACH = 4;       // ft
// (back_x, back_z): the horizontal part of the unit vector against the bike's velocity.
Footprint autopilot_footprint(double x, double z, double back_x, double back_z, double speed);
// True when the two rectangles overlap; rectangles that only touch along an edge do not.
bool autopilot_footprints_meet(const Footprint& a, const Footprint& b);

// The follow rule: the target speed of a robot at v (ft/s) aiming for s, d ft behind a bike
// moving at vt along its way, race_seconds after the gate dropped. It keeps a gap that grows
// once the field has spread out; `eased` is set when it slowed the robot towards vt ahead of
// time (the run then no longer counts for its line).
double autopilot_follow_target(double v, double s, double d, double vt, double race_seconds, bool* eased);
// ft/s slower than the bike ahead per ft the gap is short.
constexpr double FOLLOW_GAP_RATE = 0.5;
