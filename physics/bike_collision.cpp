// Bikes against foreign shapes and against each other: sphere-sphere and tyre-sphere contacts
// as soft joints or explicit forces, the pass that places every listed bike's spheres once and
// sweeps the list for pairs within reach, and the invulnerability rules of bike-bike contacts.
#include "physics/bike_collision.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/constants.h"
#include "common/tick.h"
#include "physics/shape.h"
#include "physics/world.h"

namespace {

// A bike slower than this (ft/s) is not knocked down by a bike riding into it.
constexpr float SLOW_SPEED = 5;

// Counter changes of a bike-bike contact: only a counter that is not negative is raised and
// only a negative one is lowered.
void raise_counter(Bike* bike, float at_least) {
  if (bike->invulnerability >= 0) bike->invulnerability = std::max(bike->invulnerability, at_least);
}
void lower_negative_counter(Bike* bike, float at_most) {
  if (bike->invulnerability < 0) bike->invulnerability = std::min(bike->invulnerability, at_most);
}

// The bike's reach from its frame position: every body with its shape or tyre.
double reach_from(const Bike* bike, Vec3d frame) {
  double reach = 0;
  for (int i = 0; i < BODY_COUNT; i++) {
    double part = bike->shapes[i] ? bike->shapes[i]->bounding_radius : 0;
    if (i == BODY_FRONT_WHEEL) part = std::max(part, double(bike->front.ring_radius + bike->front.tread_radius));
    if (i == BODY_REAR_WHEEL) part = std::max(part, double(bike->rear.ring_radius + bike->rear.tread_radius));
    reach = std::max(reach, length(to_vec(dBodyGetPosition(bike->bodies[i])) - frame) + part);
  }
  return reach;
}

}  // namespace

double bike_reach(const Bike* bike) {
  return reach_from(bike, to_vec(dBodyGetPosition(bike->bodies[BODY_FRAME])));
}

bool bike_out_of_reach(const Bike* bike, double reach, const dReal* position, double bound) {
  const Vec3d d = to_vec(position) - to_vec(dBodyGetPosition(bike->bodies[BODY_FRAME]));
  // The parts compare against float sums of their radii: a relative margin well above float
  // rounding keeps every part that could pass its own test.
  const double apart = (reach + bound) * (1 + 1e-6) + 1e-6;
  return dot(d, d) >= apart * apart;
}

double sphere_contact_stiffness(double k1, double k2, double depth) {
  double k = std::min(k1, k2);
  return k * depth > SPHERE_FORCE_CAP ? SPHERE_FORCE_CAP / depth : k;
}

bool sphere_sphere_contact(const ContactSphere& s1, const ContactSphere& s2, int mode, SphereContactResult* result) {
  Vec3d d = s2.centre - s1.centre;
  double distance2 = dot(d, d);
  double reach = s1.radius + s2.radius;
  if (distance2 >= reach * reach) return false;
  if (!s1.body && !s2.body) return true;
  double smaller = std::min(s1.radius, s2.radius);
  // Centres (nearly) on top of each other give no usable normal.
  if (distance2 < 1.0 / 256 && distance2 < smaller * smaller / 256) return true;
  double distance = std::sqrt(distance2);
  double depth = reach - distance;
  Vec3d normal = d * (1 / distance);
  Vec3d point = s1.centre + normal * (s1.radius - depth / 2);
  if (result) *result = {point, normal, depth, point_velocity(s1.body, point)};
  if (mode == SPHERE_REPORT) return true;

  double k = sphere_contact_stiffness(s1.stiffness, s2.stiffness, depth);
  double c = std::min(s1.damping, s2.damping);
  double mu = std::min(s1.friction, s2.friction);
  if (mode == SPHERE_JOINT) {
    // The joint pushes its first body along the normal: the second sphere's body goes first,
    // or the first body with the normal turned round when the second is static.
    if (s2.body) {
      make_contact(s2.body, s1.body, point, normal, depth, mu, k, c, nullptr);
    } else {
      make_contact(s1.body, nullptr, point, -normal, depth, mu, k, c, nullptr);
    }
  } else {
    double closing = dot(point_velocity(s1.body, point) - point_velocity(s2.body, point), normal);
    double force = std::clamp(c * closing + k * depth, -SPHERE_FORCE_LIMIT, SPHERE_FORCE_LIMIT);
    Vec3d push = normal * force;
    if (s2.body && dBodyIsEnabled(s2.body)) dBodyAddForceAtPos(s2.body, push.x, push.y, push.z, point.x, point.y, point.z);
    if (s1.body && dBodyIsEnabled(s1.body)) {
      dBodyAddForceAtPos(s1.body, -push.x, -push.y, -push.z, point.x, point.y, point.z);
    }
  }
  return true;
}

bool torus_sphere_contact(const WheelState& wheel, const ContactSphere& sphere, int mode,
                          SphereContactResult* result) {
  const double ring = wheel.ring_radius;
  const double tread = wheel.tread_radius;
  Vec3d centre = to_vec(dBodyGetPosition(wheel.body));
  Vec3d d = sphere.centre - centre;
  double reach = ring + tread + sphere.radius;
  if (dot(d, d) > reach * reach) return false;
  const dReal* r = dBodyGetRotation(wheel.body);
  Vec3d axle = {r[0], r[4], r[8]};
  Vec3d in_plane = d - axle * dot(d, axle);
  // A sphere on the axle line: use the first body axis that gives a usable direction.
  for (int k = 0; dot(in_plane, in_plane) < 1e-12 && k < 3; k++) {
    Vec3d axis = {r[k], r[4 + k], r[8 + k]};
    in_plane = axis - axle * dot(axis, axle);
  }
  if (dot(in_plane, in_plane) < 1e-12) return false;
  Vec3d tread_centre = centre + in_plane * (ring / length(in_plane));
  ContactSphere tread_sphere = {tread_centre, tread, TREAD_FRICTION, TREAD_STIFFNESS, TREAD_DAMPING, wheel.body};
  return sphere_sphere_contact(tread_sphere, sphere, mode, result);
}

namespace {

// World centres of the spheres of listed bikes' shapes, placed at most once per bike-bike pass:
// every pair and every part of the other bike would otherwise place them again. Nothing moves
// a body during the pass, so a placed centre is the very value placing it again would give.
// A shape that no longer fits the pool is placed at each use instead.
constexpr int PLACED_POOL = SLOT_COUNT * 128;
Vec3d placed_pool[PLACED_POOL];
int placed_used = 0;
uint32_t placed_pass = 0;                          // the pass the entries below belong to
uint32_t placed_stamp[SLOT_COUNT][BODY_COUNT];     // the pass a shape was placed in
const Vec3d* placed_at[SLOT_COUNT][BODY_COUNT];    // its centres, or null when they did not fit

// One shape of a listed bike: the list index, for its place in the pass's cache.
struct ListedShape {
  int index;  // -1: not listed, nothing is kept
  const Bike* bike;
  int body;
};

// The shape's world centres, placed on first use in this pass; null when they are not kept.
const Vec3d* placed_centres(const ListedShape& listed) {
  if (listed.index < 0) return nullptr;
  const int i = listed.index, k = listed.body;
  if (placed_stamp[i][k] == placed_pass) return placed_at[i][k];
  placed_stamp[i][k] = placed_pass;
  placed_at[i][k] = nullptr;
  const Shape* shape = listed.bike->shapes[k];
  if (!shape || shape->sphere_count > PLACED_POOL - placed_used) return nullptr;
  Vec3d* centres = placed_pool + placed_used;
  placed_used += shape->sphere_count;
  dBodyID body = listed.bike->bodies[k];
  const dReal* pos = dBodyGetPosition(body);
  const dReal* rot = dBodyGetRotation(body);
  for (int s = 0; s < shape->sphere_count; s++) centres[s] = world_point(pos, rot, shape->spheres[s].centre);
  placed_at[i][k] = centres;
  return centres;
}

// A new pass: every shape is placed afresh.
void placed_pass_start() {
  placed_used = 0;
  if (++placed_pass == 0) {
    for (auto& row : placed_stamp) std::fill(row, row + BODY_COUNT, 0u);
    placed_pass = 1;
  }
}

// part_object_collision with the bike's own shapes and the foreign shape taken from the pass's
// cache where they are listed (own_index or foreign.index >= 0).
int part_collision(Bike* bike, int own_index, const Shape* shape, const ListedShape& foreign, dBodyID object_body,
                   const dReal* position, const dReal* rotation, int mode, bool touch_only) {
  if (!shape) return 0;
  const int sphere_mode = touch_only ? SPHERE_REPORT : mode;
  const Vec3d object_pos = to_vec(position);
  int mask = 0;
  // The foreign spheres' world centres, placed once when the first part comes within reach.
  static Vec3d foreign_centres[SHAPE_MAX_SPHERES];
  const Vec3d* foreign_placed = nullptr;
  auto place_foreign = [&] {
    if (!foreign_placed) {
      foreign_placed = placed_centres(foreign);
      if (!foreign_placed) {
        for (int k = 0; k < shape->sphere_count; k++) {
          foreign_centres[k] = world_point(position, rotation, shape->spheres[k].centre);
        }
        foreign_placed = foreign_centres;
      }
    }
    return foreign_placed;
  };
  auto foreign_sphere = [&](int s) {
    const ShapeSphere& sphere = shape->spheres[s];
    return ContactSphere{place_foreign()[s], sphere.radius, sphere.friction, SHAPE_SPHERE_STIFFNESS,
                         SHAPE_SPHERE_DAMPING, object_body};
  };

  // Wheel tori first; the deepest touch drives and brakes a wheel that is off the ground.
  WheelState* wheels[2] = {&bike->front, &bike->rear};
  const int wheel_bits[2] = {PART_FRONT_WHEEL, PART_REAR_WHEEL};
  for (int w = 0; w < 2; w++) {
    WheelState* wheel = wheels[w];
    Vec3d centre = to_vec(dBodyGetPosition(wheel->body));
    double reach = wheel->ring_radius + wheel->tread_radius + shape->bounding_radius;
    if (dot(centre - object_pos, centre - object_pos) >= reach * reach) continue;
    SphereContactResult deepest = {};
    bool touched = false;
    const Vec3d* centres = place_foreign();
    const double tyre = double(wheel->ring_radius) + double(wheel->tread_radius);
    for (int s = 0; s < shape->sphere_count; s++) {
      // The distance test torus_sphere_contact starts with: most spheres miss, so skip the call.
      const double torus_reach = tyre + shape->spheres[s].radius;
      if (dot(centres[s] - centre, centres[s] - centre) > torus_reach * torus_reach) continue;
      const ContactSphere foreign = foreign_sphere(s);
      SphereContactResult result = {};
      if (!torus_sphere_contact(*wheel, foreign, sphere_mode, &result)) continue;
      // A touch reported without a normal (coincident centres) still counts.
      if (!touched || result.depth > deepest.depth) deepest = result;
      touched = true;
    }
    if (!touched) continue;
    mask |= wheel_bits[w];
    if (!wheel->on_ground && deepest.depth > wheel->depth) {
      // The normal points from the foreign sphere into the wheel, like a ground normal.
      set3(wheel->contact_point, deepest.point);
      set3(wheel->contact_normal, -deepest.normal);
      set3(wheel->slip_velocity, deepest.velocity);
      wheel->depth = float(deepest.depth);
    }
  }

  struct Part {
    int body;
    int bit;
  };
  const Part parts[] = {{BODY_FRAME, PART_FRAME},       {BODY_STEERING, PART_STEERING},
                        {BODY_FORK_LOWER, PART_FORK_LOWER}, {BODY_SWINGARM, PART_SWINGARM},
                        {BODY_RIDER, PART_RIDER}};
  for (const Part& part : parts) {
    const Shape* own = bike->shapes[part.body];
    if (!own) continue;
    dBodyID body = bike->bodies[part.body];
    const dReal* pos = dBodyGetPosition(body);
    const dReal* rot = dBodyGetRotation(body);
    Vec3d own_pos = to_vec(pos);
    double reach = own->bounding_radius + shape->bounding_radius;
    if (dot(own_pos - object_pos, own_pos - object_pos) >= reach * reach) continue;
    const Vec3d* own_placed = placed_centres({own_index, bike, part.body});
    bool touched = false;
    for (int a = 0; a < own->sphere_count; a++) {
      const ShapeSphere& mine = own->spheres[a];
      ContactSphere s1 = {own_placed ? own_placed[a] : world_point(pos, rot, mine.centre), mine.radius, mine.friction,
                          SHAPE_SPHERE_STIFFNESS, SHAPE_SPHERE_DAMPING, body};
      // A sphere out of reach of the foreign bounding sphere touches none of its spheres; the
      // margin covers the bound's float rounding.
      const double out_of_reach = (mine.radius + shape->bounding_radius) * (1 + 1e-6) + 1e-6;
      if (dot(s1.centre - object_pos, s1.centre - object_pos) >= out_of_reach * out_of_reach) continue;
      const Vec3d* centres = place_foreign();
      for (int b = 0; b < shape->sphere_count; b++) {
        // The distance test sphere_sphere_contact starts with: most pairs miss, so skip the call.
        const Vec3d d = centres[b] - s1.centre;
        const double touch = s1.radius + double(shape->spheres[b].radius);
        if (dot(d, d) >= touch * touch) continue;
        if (sphere_sphere_contact(s1, foreign_sphere(b), sphere_mode, nullptr)) touched = true;
      }
    }
    if (touched) mask |= part.bit;
  }
  return mask;
}

}  // namespace

int part_object_collision(Bike* bike, const Shape* shape, dBodyID object_body, const dReal* position,
                          const dReal* rotation, int mode, bool touch_only) {
  return part_collision(bike, -1, shape, {-1, nullptr, 0}, object_body, position, rotation, mode, touch_only);
}

namespace {

// bike_bike_collision with each bike's reach from its frame already known; index_a and
// index_b are the bikes' places in the pass's list (-1 outside a pass).
int bike_pair_collision(Bike* a, Bike* b, int mode, double reach_a, double reach_b, int index_a = -1,
                        int index_b = -1) {
  if (a == b) return 0;  // a bike against itself would join its bodies to themselves
  const Vec3d frame_a = to_vec(dBodyGetPosition(a->bodies[BODY_FRAME]));
  const Vec3d frame_b = to_vec(dBodyGetPosition(b->bodies[BODY_FRAME]));
  const double reach = reach_a + reach_b;
  if (dot(frame_a - frame_b, frame_a - frame_b) >= reach * reach) return 0;

  // A second pair touching a bike in the same step pushes by force instead of adding joints.
  const int sphere_mode =
      (a->last_bike_contact_tick == sim_tick || b->last_bike_contact_tick == sim_tick) ? SPHERE_FORCE : SPHERE_JOINT;
  struct Part {
    int body;
    bool pushes;  // online, only a's front end pushes the replayed bike
  };
  const Part parts[] = {{BODY_FRONT_WHEEL, true}, {BODY_REAR_WHEEL, false}, {BODY_FRAME, false},
                        {BODY_STEERING, true},    {BODY_FORK_LOWER, true},  {BODY_SWINGARM, false},
                        {BODY_RIDER, false}};
  int mask = 0;
  bool front_hit = false;
  for (const Part& part : parts) {
    const Shape* shape = a->shapes[part.body];
    if (!shape) continue;
    dBodyID body = a->bodies[part.body];
    // A part whose bounding sphere stays beyond b's reach meets none of b's parts.
    if (bike_out_of_reach(b, reach_b, dBodyGetPosition(body), shape->bounding_radius)) continue;
    bool touch_only = part.pushes ? false : mode != 0;
    int touched = part_collision(b, index_b, shape, {index_a, a, part.body}, body, dBodyGetPosition(body),
                                 dBodyGetRotation(body), sphere_mode, touch_only);
    mask |= touched;
    if (part.body == BODY_FRONT_WHEEL && touched) front_hit = true;
  }
  if (!mask) return 0;

  const float speed_a = bike_frame_speed(a);
  const float speed_b = bike_frame_speed(b);
  if (front_hit && (mask & PART_FRONT_WHEEL)) {
    // Front to front.
    if (speed_a >= 10) raise_counter(a, 128);
    if (speed_b >= 10) raise_counter(b, 128);
  } else if (front_hit) {
    // a rode into b.
    if (!bike_crashed(b) && speed_b >= SLOW_SPEED) {
      if (speed_a >= 10) raise_counter(a, 192);
      lower_negative_counter(b, -640);
    }
  } else if (mask & (PART_FRONT_WHEEL | PART_FORK_LOWER)) {
    // b rode into a.
    if (!bike_crashed(a) && speed_a >= SLOW_SPEED) {
      if (speed_b >= 10) raise_counter(b, 192);
      lower_negative_counter(a, -640);
    }
  }
  for (Bike* bike : {a, b}) {
    bike->last_bike_contact_tick = sim_tick;
    for (int32_t& id : bike->lines_in_use) id = 0;
    if (bike->first_bike_contact_tick == -1) bike->first_bike_contact_tick = sim_tick;
  }
  return mask;
}

}  // namespace

int bike_bike_collision(Bike* a, Bike* b, int mode) {
  return bike_pair_collision(a, b, mode, bike_reach(a), bike_reach(b));
}

namespace {

// One listed bike on the sweep axis: its frame coordinate, its reach, its list index.
struct SweepEntry {
  double at;
  double reach;
  int index;
};
SweepEntry sweep[SLOT_COUNT];
double list_reach[SLOT_COUNT];
bool list_unsorted[SLOT_COUNT];  // a position or reach that is not finite: paired with all
// Pairs that may touch: bit j of row i (i < j), so reading rows and bits in order gives the
// pairs in list order.
constexpr int PAIR_WORDS = (SLOT_COUNT + 63) / 64;
uint64_t pair_bits[SLOT_COUNT][PAIR_WORDS];

// Farther apart than reach_sum along one axis, with a margin for the rounding of the exact test.
bool apart(double distance, double reach_sum) { return distance >= reach_sum * (1 + 1e-9) + 1e-9; }

}  // namespace

void bike_list_collisions(Bike* const* list, int count, int mode, const double* reaches) {
  count = std::clamp(count, 0, SLOT_COUNT);
  placed_pass_start();
  // Sweep along whichever of x and z the frames spread over more.
  double low[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  double high[2] = {-low[0], -low[1]};
  for (int i = 0; i < count; i++) {
    const dReal* p = dBodyGetPosition(list[i]->bodies[BODY_FRAME]);
    for (int k = 0; k < 2; k++) {
      low[k] = std::min(low[k], double(p[2 * k]));
      high[k] = std::max(high[k], double(p[2 * k]));
    }
  }
  const int axis = high[1] - low[1] > high[0] - low[0] ? 2 : 0;
  int sorted = 0;
  double widest = 0;
  for (int i = 0; i < count; i++) {
    const dReal* p = dBodyGetPosition(list[i]->bodies[BODY_FRAME]);
    list_reach[i] = reaches ? reaches[i] : reach_from(list[i], to_vec(p));
    list_unsorted[i] = !(std::isfinite(p[axis]) && std::isfinite(list_reach[i]));
    if (list_unsorted[i]) continue;
    sweep[sorted++] = {p[axis], list_reach[i], i};
    widest = std::max(widest, list_reach[i]);
  }
  std::sort(sweep, sweep + sorted, [](const SweepEntry& a, const SweepEntry& b) { return a.at < b.at; });

  for (int i = 0; i < count; i++) std::fill(pair_bits[i], pair_bits[i] + PAIR_WORDS, 0);
  // A pair is kept unless the frames are beyond the two reaches, the test the pair's collision
  // starts with, so only pairs it would go on with are visited.
  auto add = [&](int i, int j) {
    if (i > j) std::swap(i, j);
    const Vec3d d = to_vec(dBodyGetPosition(list[i]->bodies[BODY_FRAME])) -
                    to_vec(dBodyGetPosition(list[j]->bodies[BODY_FRAME]));
    const double reach = list_reach[i] + list_reach[j];
    if (dot(d, d) >= reach * reach) return;
    pair_bits[i][j / 64] |= uint64_t(1) << (j % 64);
  };
  for (int p = 0; p < sorted; p++) {
    for (int q = p + 1; q < sorted; q++) {
      const double distance = sweep[q].at - sweep[p].at;
      if (apart(distance, sweep[p].reach + widest)) break;
      if (!apart(distance, sweep[p].reach + sweep[q].reach)) add(sweep[p].index, sweep[q].index);
    }
  }
  for (int i = 0; i < count; i++) {
    if (!list_unsorted[i]) continue;
    for (int j = 0; j < count; j++) {
      if (j != i && !(list_unsorted[j] && j < i)) add(i, j);
    }
  }
  for (int i = 0; i < count; i++) {
    for (int w = 0; w < PAIR_WORDS; w++) {
      for (uint64_t bits = pair_bits[i][w]; bits; bits &= bits - 1) {
        const int j = w * 64 + std::countr_zero(bits);
        bike_pair_collision(list[i], list[j], mode, list_reach[i], list_reach[j], i, j);
      }
    }
  }
}
