// Bikes against the track's statues and the start gate pieces, and putting a bike down on the
// ground.
#include "physics/object_contact.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/bike.h"
#include "physics/bike_collision.h"
#include "physics/ground_contact.h"
#include "physics/shape.h"
#include "physics/world.h"
#include "track/objects.h"
#include "track/terrain.h"

namespace {

constexpr float OBJECT_REACH = 6;       // ft around a bike's frame searched for objects
constexpr float PUT_DOWN_STEP = 0.25f;  // ft
constexpr int PUT_DOWN_TRIES = 4096;

// Statues already tested against the current bike this step (one stamp per statue).
std::vector<uint32_t> statue_stamps;
uint32_t stamp_now = 0;

// The rotation of a statue as the contact code takes it (3 rows of 4).
void statue_rotation(const Statue& statue, dMatrix3 out) {
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 3; col++) out[row * 4 + col] = statue.orientation[row * 3 + col];
    out[row * 4 + 3] = 0;
  }
}

// True when a part of the bike touches the statue, acting on it as mode and touch_only say
// (see part_object_collision); a statue without a shape is never touched.
bool statue_touched(Bike* bike, double reach, const Statue& statue, int mode, bool touch_only) {
  const Shape* shape = static_cast<const Shape*>(statue.shape);
  if (!shape) return false;
  const dReal position[3] = {statue.x, statue.y, statue.z};
  // Most statues tested are beyond the whole bike's reach: one distance test instead of one
  // per part.
  if (bike_out_of_reach(bike, reach, position, shape->bounding_radius)) return false;
  dMatrix3 rotation;
  statue_rotation(statue, rotation);
  return part_object_collision(bike, shape, nullptr, position, rotation, mode, touch_only) != 0;
}

int gate_piece_of_statue(const ObjectScene& scene, int32_t statue) {
  for (int i = 0; i < scene.piece_count; i++) {
    if (scene.pieces[i].statue == statue) return i;
  }
  return -1;
}

// The height-field sample under a point (clamped to the field).
float ground_sample(const Terrain& t, float x, float z) {
  const int last = t.grid_size - 1;
  const int col = std::clamp(int(std::floor(x / t.spacing)), 0, last);
  const int row = std::clamp(int(std::floor(z / t.spacing)), 0, last);
  return t.heights[size_t(row) * size_t(t.grid_size) + size_t(col)];
}

}  // namespace

void bike_object_contacts(Bike* bike, double reach, const ObjectScene& scene) {
  const float extent = scene.terrain->extent;
  if (!(extent > 0)) return;
  const TrackObjects& objects = *scene.objects;
  auto cell = [extent](double v) {
    return std::clamp(int(std::floor((v / extent - 0.125) * 4.0 / 3.0 * OBJECT_BUCKETS)), 0, OBJECT_BUCKETS - 1);
  };
  const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  const int c0 = cell(p[0] - OBJECT_REACH), c1 = cell(p[0] + OBJECT_REACH);
  const int r0 = cell(p[2] - OBJECT_REACH), r1 = cell(p[2] + OBJECT_REACH);
  if (statue_stamps.size() < objects.statues.size()) statue_stamps.resize(objects.statues.size(), 0);
  if (++stamp_now == 0) {
    std::fill(statue_stamps.begin(), statue_stamps.end(), 0);
    stamp_now = 1;
  }
  for (int r = r0; r <= r1; r++) {
    for (int c = c0; c <= c1; c++) {
      for (int32_t i : objects.statue_buckets[r][c]) {
        if (statue_stamps[size_t(i)] == stamp_now) continue;
        statue_stamps[size_t(i)] = stamp_now;
        if (!statue_touched(bike, reach, objects.statues[size_t(i)], SPHERE_JOINT, false)) continue;
        const int piece = gate_piece_of_statue(scene, i);
        if (piece >= 0) scene.pieces[piece].last_contact = scene.tick;
      }
    }
  }
}

void bike_gate_touch(Bike* bike, double reach, const ObjectScene& scene) {
  for (int k = 0; k < scene.piece_count; k++) {
    GatePiece& piece = scene.pieces[k];
    if (statue_touched(bike, reach, scene.objects->statues[size_t(piece.statue)], SPHERE_REPORT, true))
      piece.last_contact = scene.tick;
  }
}

void bike_put_down(Bike* bike, const Terrain* terrain, float x, float z, float yaw) {
  float height = ground_sample(*terrain, x, z);
  for (int i = 0; i < PUT_DOWN_TRIES; i++, height += PUT_DOWN_STEP) {
    bike_reset(bike);
    bike_rotate(bike, yaw);
    const float offset[3] = {x, height, z};
    bike_translate(bike, offset);
    const bool touching = bike_ground_contacts(bike, terrain);
    dJointGroupEmpty(contact_group);
    bike_clear_forces(bike);
    if (!touching) break;
  }
  for (WheelState* wheel : {&bike->front, &bike->rear}) wheel->depth = 0;
}
