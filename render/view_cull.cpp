// The sphere against the six planes of the view, in camera coordinates.
#include "render/view_cull.h"

#include <cmath>

bool sphere_outside_view(const ViewVolume& v, const float c[3], float r) {
  const float d[3] = {c[0] - v.pos[0], c[1] - v.pos[1], c[2] - v.pos[2]};
  // Camera coordinates: the rotation's transpose; the camera looks along -z.
  const double ex = d[0] * v.rot[0] + d[1] * v.rot[3] + d[2] * v.rot[6];
  const double ey = d[0] * v.rot[1] + d[1] * v.rot[4] + d[2] * v.rot[7];
  const double depth = -(d[0] * v.rot[2] + d[1] * v.rot[5] + d[2] * v.rot[8]);
  if (depth + r < v.near_plane || depth - r > v.far_plane) return true;
  // A side plane through the eye, |x| = half_x * depth: the sphere's signed distance past it.
  const double sx = std::sqrt(1 + v.half_x * v.half_x), sy = std::sqrt(1 + v.half_y * v.half_y);
  if ((std::fabs(ex) - v.half_x * depth) / sx > r) return true;
  if ((std::fabs(ey) - v.half_y * depth) / sy > r) return true;
  return false;
}
