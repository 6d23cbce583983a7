// Tyre forces against the ground: grip from the tile's friction curve at the slip speed (less
// for the arcade bike as it leans), the tyre's spring and damper stiffening as it is pressed in,
// and rolling resistance; the wheel's ground contact joint is made from them.
#include "physics/tyre.h"

#include <algorithm>
#include <cmath>

#include "physics/ground_contact.h"
#include "physics/world.h"
#include "track/terrain.h"

namespace {

constexpr double PI = 3.14159265358979323846;

}  // namespace

float arcade_friction_factor(float roll) {
  return 1 - 0.375f * std::min(1.0f, 4 * std::fabs(roll) / float(PI));
}

float friction_at(const FrictionPoint* curve, float slip2) {
  int i = 0;
  while (i < TILE_CURVE_POINTS && curve[i].speed != 0 && curve[i].speed * curve[i].speed <= slip2) i++;
  if (i == 0) return curve[0].coefficient;
  if (i < TILE_CURVE_POINTS && curve[i].speed > 0) {
    float s0 = curve[i - 1].speed * curve[i - 1].speed;
    float s1 = curve[i].speed * curve[i].speed;
    float t = std::clamp((slip2 - s0) / (s1 - s0), 0.0f, 1.0f);
    return curve[i - 1].coefficient + t * (curve[i].coefficient - curve[i - 1].coefficient);
  }
  return curve[i - 1].coefficient;
}

void roll_resist_at(const RollResistPoint* curve, float speed, float* a, float* b) {
  int j = 0;
  while (j < TILE_CURVE_POINTS && curve[j].speed != 0 && curve[j].speed <= speed) j++;
  if (j == 0) {
    *a = curve[0].a;
    *b = curve[0].b;
  } else if (j < TILE_CURVE_POINTS && curve[j].speed > 0) {
    float t = std::clamp((speed - curve[j - 1].speed) / (curve[j].speed - curve[j - 1].speed), 0.0f, 1.0f);
    *a = curve[j - 1].a + t * (curve[j].a - curve[j - 1].a);
    *b = curve[j - 1].b + t * (curve[j].b - curve[j - 1].b);
  } else {
    *a = curve[j - 1].a;
    *b = curve[j - 1].b;
  }
}

TyreSpring tyre_spring(double depth, double tread) {
  double q = std::min(depth / tread, 1.0);
  double q3 = q * q * q;
  return {24000 * q3 + 1000, 2300 * q3 + 200};
}

bool wheel_ground_contact(const Terrain* terrain, WheelState* wheel, float friction_factor) {
  const double tread = wheel->tread_radius;
  const Vec3d axle = body_axis_x(wheel->body);
  ContactHit hit;
  if (!wheel_ground_search(terrain, wheel, &hit)) return false;
  const Vec3d normal = hit.normal;
  const Vec3d slip = point_velocity(wheel->body, hit.point);

  const GroundTile& tile = terrain->tiles[terrain_tile_at(terrain, float(hit.point.x), float(hit.point.z))];
  double mu = friction_at(tile.friction, float(dot(slip, slip))) * friction_factor;
  TyreSpring spring = tyre_spring(hit.depth, tread);

  // Friction across the slip while sliding, otherwise across the axle.
  Vec3d dir = cross(normal, slip);
  if (dot(dir, dir) < 1.0 / 1024) dir = cross(axle, normal);
  double dir2 = dot(dir, dir);
  if (dir2 > 0) dir = dir * (1 / std::sqrt(dir2));
  dJointID joint = make_contact(wheel->body, nullptr, hit.point, normal, hit.depth, mu, spring.k, spring.c,
                                dir2 > 0 ? &dir : nullptr);
  dJointSetFeedback(joint, &wheel->feedback);

  // Rolling resistance against the motion along the ground, fading out below 1 ft/s.
  Vec3d v = to_vec(dBodyGetLinearVel(wheel->body));
  v = v - normal * dot(v, normal);
  double p = length(v);
  float a, b;
  roll_resist_at(tile.roll_resist, float(p), &a, &b);
  double q = std::min(hit.depth / tread, 1.0);
  double resist = a + (b - a) * q;
  Vec3d direction = p > 1 ? v * (1 / p) : v;
  dBodyAddForce(wheel->body, -resist * direction.x, -resist * direction.y, -resist * direction.z);
  return true;
}
