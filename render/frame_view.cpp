// The frame's perspective projection and the scene hook.
#include "render/frame_view.h"

#include <GL/gl.h>

#include <cmath>

FrameView frame_view;
SceneDrawFn scene_draw_hook = nullptr;

void frame_half_extents(int width, int height, double fov_degrees, double* half_x, double* half_y) {
  // Half the field of view in radians; at fov 90, t is 1, which is the half-width at distance 1
  // for a 4:3 window.
  const double t = std::tan(fov_degrees * M_PI / 360.0);
  const double aspect = height > 0 ? static_cast<double>(width) / height : 4.0 / 3.0;
  // At 1920 x 1080 and fov 90 the aspect of 1.78 exceeds 4:3, so half_y stays 0.75 and half_x
  // becomes about 1.33.
  if (aspect > 4.0 / 3.0) {
    *half_y = t * 0.75;
    *half_x = *half_y * aspect;
  } else {
    *half_x = t;
    *half_y = t / aspect;
  }
}

void frame_projection(int width, int height, double fov_degrees, double near_plane, double far_plane) {
  double hx, hy;
  frame_half_extents(width, height, fov_degrees, &hx, &hy);
  frame_view.width = width;
  frame_view.height = height;
  frame_view.half_x = hx;
  frame_view.half_y = hy;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // glFrustum wants the extents on the near plane, so the half-extents at distance 1 are scaled by
  // near_plane.
  glFrustum(-hx * near_plane, hx * near_plane, -hy * near_plane, hy * near_plane, near_plane, far_plane);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void frame_scene_draw(int view_mode) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (scene_draw_hook) scene_draw_hook(view_mode);
}
