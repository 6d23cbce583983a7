// Flare visibility from two read-back pixels, and the additive sprites.
#include "render/lens_flares.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int BRIGHT = 223;          // every colour byte above this: sky or sun shows there
constexpr float VECTOR_DEPTH = 0.4f;  // a sun flare needs this much of the depth range clear
constexpr float POINT_DEPTH_SCALE = 0.00020001f;

// How far inside the view's edge a point lies, as a share of the fade band m.
float edge_fade(float s, double half, double m) {
  double f = 1;
  if (s < m - half)
    f = (s + half) / m;
  else if (s > half - m)
    f = (half - s) / m;
  return static_cast<float>(std::clamp(f, 0.0, 1.0));
}

void gl_colour(int x, int y, uint8_t rgb[3]) {
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

float gl_depth(int x, int y) {
  GLfloat depth = 0;
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  return depth;
}

}  // namespace

float lens_flare_visibility(const LensFlare& flare, const ViewVolume& view, const FlareReadback& frame, float* sx,
                            float* sy) {
  float v[3];
  for (int k = 0; k < 3; k++) v[k] = flare.is_vector ? flare.position[k] : flare.position[k] - view.pos[k];
  const float* r = view.rot;
  const double ex = v[0] * r[0] + v[1] * r[3] + v[2] * r[6];
  const double ey = v[0] * r[1] + v[1] * r[4] + v[2] * r[7];
  const double ez = v[0] * r[2] + v[1] * r[5] + v[2] * r[8];
  const double hx = view.half_x, hy = view.half_y;
  if (!(std::fabs(ex) <= -hx * ez && std::fabs(ey) <= -hy * ez) || ez == 0) return 0;
  const double x = ex * (-1 / ez), y = ey * (-1 / ez);
  *sx = static_cast<float>(x);
  *sy = static_cast<float>(y);

  const int px = static_cast<int>(std::clamp((x + hx) / (2 * hx), 0.0, 1.0) * frame.width);
  const int py = static_cast<int>(std::clamp((y + hy) / (2 * hy), 0.0, 1.0) * frame.height);
  if (px < 0 || py < 0 || px >= frame.width || py >= frame.height) return 0;
  uint8_t rgb[3];
  frame.colour(px, py, rgb);
  if (rgb[0] <= BRIGHT || rgb[1] <= BRIGHT || rgb[2] <= BRIGHT) return 0;
  // The depth value back to a distance share of the range from the near to the far plane.
  const double n = view.near_plane, f = view.far_plane, delta = frame.depth(px, py);
  const double lambda = (n * (-f) / ((f - n) * delta - f) - n) / (f - n);
  const double needed = flare.is_vector ? VECTOR_DEPTH : std::clamp((-ez - 0.25) * POINT_DEPTH_SCALE, 0.0, 1.0);
  if (!(lambda >= needed)) return 0;

  const double m = std::min(hx, hy) / 32;
  return std::min(edge_fade(*sx, hx, m), edge_fade(*sy, hy, m));
}

void lens_flares_draw(const ViewVolume& view, int width, int height, bool enabled) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDepthFunc(GL_ALWAYS);
  if (!enabled || lighting.flares.empty()) return;
  const FlareReadback frame = {width, height, gl_colour, gl_depth};
  // Every flare is tested before the first sprite changes the frame.
  for (LensFlare& flare : lighting.flares) {
    flare.visibility = lens_flare_visibility(flare, view, frame, &flare.screen[0], &flare.screen[1]);
  }
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  for (const LensFlare& flare : lighting.flares) {
    if (!(flare.visibility > 0)) continue;
    const float x = flare.screen[0], y = flare.screen[1], seen = flare.visibility;
    for (int k = 0; k < flare.element_count; k++) {
      const FlareElement& e = flare.elements[k];
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(e.texture));
      const float g = e.offset[0], h = e.offset[1], s = e.size;
      const float cx = g * y + h * x, cy = -g * x + h * y;
      glColor4f(seen * e.color[0], seen * e.color[1], seen * e.color[2], 1);
      glBegin(GL_QUADS);
      glTexCoord2f(0, 1);
      glVertex3f(cx - s, cy + s, -1);
      glTexCoord2f(0, 0);
      glVertex3f(cx - s, cy - s, -1);
      glTexCoord2f(1, 0);
      glVertex3f(cx + s, cy - s, -1);
      glTexCoord2f(1, 1);
      glVertex3f(cx + s, cy + s, -1);
      glEnd();
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}
