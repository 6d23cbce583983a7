// The vector the physics and the robots compute with, and how it is read from and written to
// the physics library's arrays and bodies and the float triples bikes keep.
#pragma once

#include <ode/ode.h>

#include <cmath>

struct Vec3d {
  double x, y, z;
};

inline Vec3d operator+(Vec3d a, Vec3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3d operator-(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3d operator-(Vec3d a) { return {-a.x, -a.y, -a.z}; }
inline Vec3d operator*(Vec3d a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3d operator*(double s, Vec3d a) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3d cross(Vec3d a, Vec3d b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3d a) { return std::sqrt(dot(a, a)); }

// A vector of the physics library (a body's position, velocity, a point's velocity).
inline Vec3d to_vec(const dReal* v) { return {v[0], v[1], v[2]}; }

// Stores v in a float triple (contact points, normals and velocities a bike keeps).
inline void set3(float* out, Vec3d v) {
  out[0] = float(v.x);
  out[1] = float(v.y);
  out[2] = float(v.z);
}

// World point of body-relative point p for a body at pos with rotation rot (3x4 rows); its
// height alone is cheaper where that decides.
inline double world_y(const dReal* pos, const dReal* rot, const float* p) {
  return rot[4] * p[0] + rot[5] * p[1] + rot[6] * p[2] + pos[1];
}
inline Vec3d world_point(const dReal* pos, const dReal* rot, const float* p) {
  return {rot[0] * p[0] + rot[1] * p[1] + rot[2] * p[2] + pos[0], world_y(pos, rot, p),
          rot[8] * p[0] + rot[9] * p[1] + rot[10] * p[2] + pos[2]};
}

// Velocity of a body at world point p; zero without a body (the static world).
inline Vec3d point_velocity(dBodyID body, Vec3d p) {
  if (!body) return {0, 0, 0};
  dVector3 v;
  dBodyGetPointVel(body, p.x, p.y, p.z, v);
  return to_vec(v);
}

// A body's x axis in the world: a wheel's axle.
inline Vec3d body_axis_x(dBodyID body) {
  const dReal* r = dBodyGetRotation(body);
  return {r[0], r[4], r[8]};
}
