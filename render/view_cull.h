// Whether a bounding sphere can show in a camera's view: the test that leaves bikes and statues
// out of the drawing when they are wholly outside the view. No GL.
#pragma once

// The view of a camera: position (ft), rotation (row-major, columns right, up and back), the
// half-extents of the view at distance 1 and the near and far planes (ft).
struct ViewVolume {
  float pos[3];
  float rot[9];
  double half_x, half_y;
  float near_plane, far_plane;
};

// True when the sphere at world point c with radius r (ft) lies wholly outside the view volume:
// behind the near plane, beyond the far plane or past one of the four sides.
bool sphere_outside_view(const ViewVolume& view, const float c[3], float r);
