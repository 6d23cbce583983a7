// The rider and chase cameras from the bodies of the viewed bike.
#include "core/view_camera.h"

#include <algorithm>
#include <cmath>

#include "physics/bike.h"
#include "track/terrain.h"

namespace {

constexpr float PI = 3.14159265358979f;
// The low and the high eye point on the rider body (ft).
constexpr float EYE_LOW[3] = {0, 0.5f, -0.4f};
constexpr float EYE_HIGH[3] = {0, 1.0583829879760742f, -1.1933695077896118f};
// Chase camera: full speed of the velocity rule and where the blend starts (ft/s).
constexpr float CHASE_FOLLOW_SPEED = 30;
constexpr float CHASE_BLEND_START = 10;
constexpr float CHASE_GROUND_CLEARANCE = 5;  // ft over the averaged ground
constexpr float CHASE_GROUND_RADIUS = 10;    // ft

void body_rotation(dBodyID body, float rot[9]) {
  const dReal* r = dBodyGetRotation(body);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) rot[i * 3 + j] = static_cast<float>(r[i * 4 + j]);
}

}  // namespace

float ground_average(const Terrain* t, float x, float z) {
  float sum = terrain_height_at(t, x, z);
  for (int k = 0; k < 8; k++) {
    const float a = static_cast<float>(k) * PI / 4;
    sum += terrain_height_at(t, x + CHASE_GROUND_RADIUS * std::cos(a), z + CHASE_GROUND_RADIUS * std::sin(a));
  }
  return sum / 9;
}

namespace {

// Turns the camera at cam.pos to look at the point: back axis from the point to the camera,
// right axis level.
void look_at(float px, float py, float pz, ViewCamera& cam) {
  float back[3] = {cam.pos[0] - px, cam.pos[1] - py, cam.pos[2] - pz};
  const float bl = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
  for (float& b : back) b /= bl > 1e-6f ? bl : 1;
  float right[3] = {back[2], 0, -back[0]};  // world up x back
  const float rl = std::hypot(right[0], right[2]);
  if (rl > 1e-6f) right[0] /= rl, right[2] /= rl;
  else right[0] = 1, right[2] = 0;
  const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                       back[0] * right[1] - back[1] * right[0]};
  for (int i = 0; i < 3; i++) {
    cam.rot[i * 3 + 0] = right[i];
    cam.rot[i * 3 + 1] = up[i];
    cam.rot[i * 3 + 2] = back[i];
  }
}

}  // namespace

ViewCamera rider_view(const Bike* bike, float height, float angle_deg, float yaw_deg) {
  ViewCamera cam{};
  const dBodyID rider = bike->bodies[BODY_RIDER];
  dVector3 p;
  dBodyGetRelPointPos(rider, EYE_LOW[0] + height * (EYE_HIGH[0] - EYE_LOW[0]),
                      EYE_LOW[1] + height * (EYE_HIGH[1] - EYE_LOW[1]),
                      EYE_LOW[2] + height * (EYE_HIGH[2] - EYE_LOW[2]), p);
  for (int i = 0; i < 3; i++) cam.pos[i] = static_cast<float>(p[i]);
  body_rotation(rider, cam.rot);
  // Turn the view about the camera's own y axis, then tip it down about its own x axis.
  const float b = yaw_deg * PI / 180, cb = std::cos(b), sb = std::sin(b);
  const float a = angle_deg * PI / 180, c = std::cos(a), s = std::sin(a);
  for (int row = 0; row < 3; row++) {
    float* r = &cam.rot[row * 3];
    const float x = r[0], back = r[2];
    r[0] = x * cb - back * sb;
    r[2] = x * sb + back * cb;
    const float y = r[1], z = r[2];
    r[1] = y * c - z * s;
    r[2] = y * s + z * c;
  }
  const dReal* v = dBodyGetLinearVel(rider);
  for (int i = 0; i < 3; i++) cam.velocity[i] = static_cast<float>(v[i]);
  return cam;
}

ViewCamera chase_view(const Bike* bike, const Terrain* terrain, const ChaseInputs& in) {
  ViewCamera cam{};
  const dBodyID frame = bike->bodies[BODY_FRAME];
  dVector3 p;
  dBodyGetRelPointPos(frame, in.centre[0], in.centre[1], in.centre[2], p);
  const float px = static_cast<float>(p[0]), py = static_cast<float>(p[1]), pz = static_cast<float>(p[2]);
  // The horizontal direction from the followed point to the camera.
  float dx, dz;
  if (in.riding) {
    const dReal* r = dBodyGetRotation(frame);
    float bx = static_cast<float>(r[2]), bz = static_cast<float>(r[10]);  // the frame's +z axis
    const float bl = std::hypot(bx, bz);
    if (bl > 1e-6f) bx /= bl, bz /= bl;
    dx = bx, dz = bz;
    if (!in.rigid) {
      const dReal* v = dBodyGetLinearVel(frame);
      const float vx = static_cast<float>(v[0]), vz = static_cast<float>(v[2]);
      const float speed = std::hypot(vx, vz);
      if (speed > 1e-6f) {
        const float w = speed >= CHASE_FOLLOW_SPEED ? 1 : std::clamp((speed - CHASE_BLEND_START) * 0.05f, 0.0f, 1.0f);
        dx = bx + w * (-vx / speed - bx);
        dz = bz + w * (-vz / speed - bz);
      }
    }
    const float l = std::hypot(dx, dz);
    if (l > 1e-6f) dx /= l, dz /= l;
    else dx = 0, dz = 1;
  } else {
    dx = std::sin(in.free_angle), dz = std::cos(in.free_angle);
  }
  cam.pos[0] = px + dx * in.distance;
  cam.pos[2] = pz + dz * in.distance;
  cam.pos[1] = std::max(ground_average(terrain, cam.pos[0], cam.pos[2]) + CHASE_GROUND_CLEARANCE, py + in.height);
  look_at(px, py, pz, cam);
  return cam;
}

void rotation_quaternion(const float m[9], float q[4]) {
  // From the largest of the four squared components, so no division is by a small number.
  const float trace = m[0] + m[4] + m[8];
  if (trace > 0) {
    const float s = std::sqrt(trace + 1) * 2;
    q[3] = s / 4, q[0] = (m[7] - m[5]) / s, q[1] = (m[2] - m[6]) / s, q[2] = (m[3] - m[1]) / s;
  } else if (m[0] > m[4] && m[0] > m[8]) {
    const float s = std::sqrt(1 + m[0] - m[4] - m[8]) * 2;
    q[3] = (m[7] - m[5]) / s, q[0] = s / 4, q[1] = (m[1] + m[3]) / s, q[2] = (m[2] + m[6]) / s;
  } else if (m[4] > m[8]) {
    const float s = std::sqrt(1 + m[4] - m[0] - m[8]) * 2;
    q[3] = (m[2] - m[6]) / s, q[0] = (m[1] + m[3]) / s, q[1] = s / 4, q[2] = (m[5] + m[7]) / s;
  } else {
    const float s = std::sqrt(1 + m[8] - m[0] - m[4]) * 2;
    q[3] = (m[3] - m[1]) / s, q[0] = (m[2] + m[6]) / s, q[1] = (m[5] + m[7]) / s, q[2] = s / 4;
  }
}
