// The other riders around a robot: every bike's footprint, the ground it is about to cover,
// gathered once per step; the nearest bike ahead whose footprint meets the robot's, and the
// speed that keeps the robot's distance behind it.
#include "robots/autopilot_field.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>

#include "common/constants.h"
#include "common/tick.h"
#include "physics/bike.h"
#include "robots/autopilot_path.h"

namespace {

constexpr double FOLLOW_FIRM_GAP = 12;     // ft: nearer the bike ahead, the follow rule brakes firmly
constexpr double FOLLOW_GENTLE_DECEL = 8;  // ft/s^2
constexpr double FOLLOW_BRAKE_SPAN = 8;    // ft/s over the follow target for full brakes
constexpr int32_t WAY_POINTS_BEHIND = 12;  // path points before the target searched for the nearest
constexpr int WAY_STRETCHES = 8;           // a robot's way ahead is laid out in at most this many

Footprint footprint(const dReal* pos, Vec3d back, double speed) {
  return autopilot_footprint(pos[0], pos[2], back.x, back.z, speed);
}

// Distance from a bike's frame to the farthest corner of its footprint (ft).
double footprint_radius(double speed) { return std::hypot(FOOTPRINT_REACH + speed, FOOTPRINT_HALF_WIDTH); }

// The axis-aligned bounds of a footprint: a cheap test before the exact one.
struct FootprintBox {
  double min_x, max_x, min_z, max_z;
};
FootprintBox footprint_box(const Footprint& f) {
  return {*std::min_element(f.x, f.x + 4), *std::max_element(f.x, f.x + 4), *std::min_element(f.z, f.z + 4),
          *std::max_element(f.z, f.z + 4)};
}
bool boxes_apart(const FootprintBox& a, const FootprintBox& b) {
  return b.max_x <= a.min_x || a.max_x <= b.min_x || b.max_z <= a.min_z || a.max_z <= b.min_z;
}

// Every bike's footprint for this step, sorted by x so a robot looks only at the bikes within
// reach. Bodies do not move while the robots of a step ride (but for a rare lift, seen from the
// next step on), so it is built once per step.
struct FieldBike {
  const Bike* bike;
  int slot;
  double x, z;
  Vec3d back;
  double speed;
  double radius;  // footprint_radius(speed)
  Footprint f;
  int ways;                       // stretches of `way` in use: 0 for a bike without a path
  Footprint way[WAY_STRETCHES];  // the ground a robot's path covers over its footprint's length
  FootprintBox box;               // bounds all of them
};

// The rectangle FOOTPRINT_HALF_WIDTH either side of the stretch from (ax, az) to (bx, bz), of
// length len > 0, as a footprint.
Footprint stretch(double ax, double az, double bx, double bz, double len) {
  return autopilot_footprint(ax, az, (ax - bx) / len, (az - bz) / len, len - FOOTPRINT_REACH);
}

// A robot's way ahead as far as its footprint reaches: from its frame to the path point after
// the nearest and on along its path; the number of stretches laid out. A robot leaving a bend
// wide swings back onto its line within a second, across the lane of a faster bike beside it;
// its velocity showed that bike the swing only once it had begun, 11 ft away at 13 ft/s
// closing, too late to brake.
int path_way(const Bike* bike, const dReal* pos, double speed, Footprint* way) {
  const AutoPilot* pilot = autopilot_of(bike);
  if (!pilot || pilot->personality == 0 || pilot->path.empty()) return 0;
  const int32_t count = static_cast<int32_t>(pilot->path.size());
  const int32_t last = std::min(pilot->path_target, count - 1);
  int32_t i = nearest_point(*pilot, pos[0], pos[2], last - WAY_POINTS_BEHIND, last);
  double ax = pos[0], az = pos[2], left = FOOTPRINT_REACH + speed;
  int n = 0;
  for (++i; i < count && n < WAY_STRETCHES && left > 0; ++i) {
    const LinePoint& p = pilot->path[size_t(i)];
    double bx = p.x, bz = p.z, len = std::hypot(bx - ax, bz - az);
    if (len < 1e-3) continue;
    if (len > left) {
      bx = ax + (bx - ax) * left / len;
      bz = az + (bz - az) * left / len;
      len = left;
    }
    way[n++] = stretch(ax, az, bx, bz, len);
    left -= len;
    ax = bx, az = bz;
  }
  return n;
}

FieldBike field[SLOT_COUNT];
double field_xs[SLOT_COUNT];  // field[i].x, for the search
int field_count = 0;
double field_max_radius = 0;
int32_t field_tick = 0;
bool field_valid = false;

void field_build(const AutopilotContext& context) {
  field_count = 0;
  field_max_radius = 0;
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    const Bike* bike = context.slot_bikes[slot];
    if (!bike) continue;
    FieldBike& e = field[field_count++];
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    e.bike = bike;
    e.slot = slot;
    e.x = p[0];
    e.z = p[2];
    e.back = field_back_of(bike);
    e.speed = bike_frame_speed(bike);
    e.f = footprint(p, e.back, e.speed);
    e.box = footprint_box(e.f);
    e.ways = path_way(bike, p, e.speed, e.way);
    for (int k = 0; k < e.ways; ++k) {
      const FootprintBox b = footprint_box(e.way[k]);
      e.box = {std::min(e.box.min_x, b.min_x), std::max(e.box.max_x, b.max_x), std::min(e.box.min_z, b.min_z),
               std::max(e.box.max_z, b.max_z)};
    }
    e.radius = footprint_radius(e.speed);
    field_max_radius = std::max(field_max_radius, e.radius);
  }
  // Insertion sort: nothing allocated, and the order changes little from step to step.
  for (int i = 1; i < field_count; ++i) {
    const FieldBike e = field[i];
    int j = i;
    for (; j > 0 && field[j - 1].x > e.x; --j) field[j] = field[j - 1];
    field[j] = e;
  }
  for (int i = 0; i < field_count; ++i) field_xs[i] = field[i].x;
  field_tick = sim_tick;
  field_valid = true;
}

}  // namespace

Vec3d field_back_of(const Bike* bike) {
  const Vec3d v = to_vec(dBodyGetLinearVel(bike->bodies[BODY_FRAME]));
  const double len = length(v);
  return len > 0 ? v * (-1 / len) : Vec3d{0, 0, 1};
}

double field_follow_speed(Bike* bike, double v, double s, double radius, Vec3d back, const Bike* other) {
  const Vec3d own = to_vec(dBodyGetPosition(bike->bodies[BODY_FRAME]));
  const Vec3d pos = to_vec(dBodyGetPosition(other->bodies[BODY_FRAME]));
  const double d = length(pos - own);
  const Vec3d centre{own.x + radius * back.z, own.y, own.z - radius * back.x};
  double cx = pos.x - centre.x, cz = pos.z - centre.z;
  const double cl = std::hypot(cx, cz);
  const Vec3d vel = to_vec(dBodyGetLinearVel(other->bodies[BODY_FRAME]));
  double tx = vel.x, tz = vel.z;
  if (cl > 0) {
    cx /= cl;
    cz /= cl;
    const double radial = tx * cx + tz * cz;
    tx -= radial * cx;
    tz -= radial * cz;
  }
  const double vt = tx * back.x + tz * back.z < 0 ? std::hypot(tx, tz) : 0;
  bool eased = false;
  s = autopilot_follow_target(v, s, d, vt, (sim_tick - race_start_tick) * SIM_STEP, &eased);
  if (eased) std::fill(bike->lines_in_use, bike->lines_in_use + 4, 0);
  return s;
}

double autopilot_follow_target(double v, double s, double d, double vt, double race_seconds, bool* eased) {
  const double tau = std::min(race_seconds, 100.0);
  const double drop = std::clamp((tau - 3) / 2, 0.0, 1.0);  // the pack leaves the gate side by side
  const double w = drop * std::clamp((120 - tau) / 100, 0.0, 1.0);
  const double gap = 8 * w + 12;
  *eased = false;
  if (d >= gap && vt < s) {
    const double q = (v - vt) / 5;
    const double g = (v * q - 2.5 * q * q) - (vt * q + d);
    if (g > -gap) {
      const double k = std::clamp((g + gap) / 3, 0.0, 1.0);
      s += (vt - s) * k;
      *eased = true;
    }
  }
  // Too close: a little slower than the bike ahead, by how far the gap is short. A share of
  // its speed instead (a quarter off) compounds down a chain of bikes, each a quarter slower
  // than the one it follows, and the middle of the field crawled into the first turns; this
  // way a chain settles at the gap with every bike at the leader's speed.
  // The gap shrinks as the field spreads out, but a bike that has come too close still drops back
  // as firmly: scaled by the shrinking weight too, a robot 4 ft behind another late in a race
  // rode only 1 ft/s slower, and went down when the bike ahead swerved across it.
  if (d < gap) {
    double target = std::max(0.0, vt - drop * FOLLOW_GAP_RATE * (gap - d));
    // Opening the gap as it grows 3-5 s after the drop, the speed control's full brakes at 1 ft/s
    // over the target made the packed field brake hard at 30-40 ft/s and collide. Beyond
    // FOLLOW_FIRM_GAP and not closing faster than FOLLOW_GENTLE_DECEL takes up there, a robot
    // brakes in proportion to its speed over the target instead, fully FOLLOW_BRAKE_SPAN over it.
    const double closing = std::max(0.0, v - vt);
    if (d >= FOLLOW_FIRM_GAP && v > target && closing * closing <= 2 * FOLLOW_GENTLE_DECEL * (d - FOLLOW_FIRM_GAP))
      target = v - (v - target) / FOLLOW_BRAKE_SPAN;
    s = std::min(s, target);
  }
  return s;
}

const Bike* field_bike_ahead(const Bike* bike, Vec3d back, double speed, const AutopilotContext& context) {
  if (!field_valid || field_tick != sim_tick) field_build(context);
  const dReal* pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  const Footprint own = footprint(pos, back, speed);
  const double own_radius = footprint_radius(speed);
  const FootprintBox own_box = footprint_box(own);
  const FieldBike* nearest = nullptr;
  double nearest_d2 = 0;
  const double window = own_radius + field_max_radius;
  for (int i = int(std::lower_bound(field_xs, field_xs + field_count, pos[0] - window) - field_xs);
       i < field_count && field_xs[i] <= pos[0] + window; ++i) {
    const FieldBike& other = field[i];
    if (other.bike == bike) continue;
    const double dx = other.x - pos[0], dz = other.z - pos[2];
    const double reach = own_radius + other.radius;
    const double d2 = dx * dx + dz * dz;
    if (d2 > reach * reach) continue;  // footprints this far apart never meet
    if (dx * (back.x + other.back.x) + dz * (back.z + other.back.z) >= 0) continue;  // not ahead
    if (nearest && (d2 > nearest_d2 || (d2 == nearest_d2 && other.slot > nearest->slot))) continue;
    if (boxes_apart(own_box, other.box)) continue;
    bool meet = autopilot_footprints_meet(own, other.f);
    for (int k = 0; k < other.ways && !meet; ++k) meet = autopilot_footprints_meet(own, other.way[k]);
    if (!meet) continue;
    nearest = &other;
    nearest_d2 = d2;
  }
  return nearest ? nearest->bike : nullptr;
}

const Bike* field_bike_within(double x, double z, double radius, const Bike* except, const AutopilotContext& context,
                              double below_speed) {
  if (!field_valid || field_tick != sim_tick) field_build(context);
  for (int i = int(std::lower_bound(field_xs, field_xs + field_count, x - radius) - field_xs);
       i < field_count && field_xs[i] <= x + radius; ++i) {
    const double dx = field[i].x - x, dz = field[i].z - z;
    if (field[i].bike != except && field[i].speed < below_speed && dx * dx + dz * dz <= radius * radius)
      return field[i].bike;
  }
  return nullptr;
}

const Bike* field_bike_near(const Bike* bike, double radius, const AutopilotContext& context) {
  const dReal* pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  return field_bike_within(pos[0], pos[2], radius, bike, context);
}

const Bike* field_bike_under_front_wheel(const Bike* bike, const AutopilotContext& context) {
  constexpr double REACH = 2;  // ft from the wheel's centre to a part it can rest on, horizontally
  if (!field_valid || field_tick != sim_tick) field_build(context);
  const dReal* w = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
  const double window = REACH + FOOTPRINT_REACH;  // a bike's wheels lie within this of its frame
  for (int i = int(std::lower_bound(field_xs, field_xs + field_count, w[0] - window) - field_xs);
       i < field_count && field_xs[i] <= w[0] + window; ++i) {
    if (field[i].bike == bike) continue;
    for (int part : {BODY_FRAME, BODY_FRONT_WHEEL, BODY_REAR_WHEEL}) {
      const dReal* p = dBodyGetPosition(field[i].bike->bodies[part]);
      const double dx = p[0] - w[0], dz = p[2] - w[2];
      if (w[1] > p[1] && dx * dx + dz * dz <= REACH * REACH) return field[i].bike;
    }
  }
  return nullptr;
}

void autopilot_field_forget() { field_valid = false; }

Footprint autopilot_footprint(double x, double z, double back_x, double back_z, double speed) {
  const double rx = back_z, rz = -back_x;
  const double lateral[4] = {-FOOTPRINT_HALF_WIDTH, -FOOTPRINT_HALF_WIDTH, FOOTPRINT_HALF_WIDTH, FOOTPRINT_HALF_WIDTH};
  const double ahead[4] = {FOOTPRINT_REACH + speed, -FOOTPRINT_REACH, -FOOTPRINT_REACH, FOOTPRINT_REACH + speed};
  Footprint f;
  for (int k = 0; k < 4; ++k) {
    f.x[k] = x + rx * lateral[k] - back_x * ahead[k];
    f.z[k] = z + rz * lateral[k] - back_z * ahead[k];
  }
  return f;
}

// Separating axes: two rectangles are apart exactly when the corners of both, projected on the
// normal of some edge of either, fall into intervals that do not overlap. Testing only edges
// against edges misses a footprint lying inside the other and two footprints in one lane, whose
// sides are parallel: a robot would never see the bike it rides up to on its own line.
bool autopilot_footprints_meet(const Footprint& a, const Footprint& b) {
  for (const Footprint* f : {&a, &b}) {
    for (int e = 0; e < 2; ++e) {
      const double nx = f->z[e + 1] - f->z[e], nz = f->x[e] - f->x[e + 1];
      double lo_a = 1e300, hi_a = -1e300, lo_b = 1e300, hi_b = -1e300;
      for (int k = 0; k < 4; ++k) {
        const double pa = a.x[k] * nx + a.z[k] * nz, pb = b.x[k] * nx + b.z[k] * nz;
        lo_a = std::min(lo_a, pa), hi_a = std::max(hi_a, pa);
        lo_b = std::min(lo_b, pb), hi_b = std::max(hi_b, pb);
      }
      if (hi_a <= lo_b || hi_b <= lo_a) return false;
    }
  }
  return true;
}
