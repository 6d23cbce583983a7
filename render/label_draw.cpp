// Speech bubbles of the labels and the racing lines as line strips.
#include "render/label_draw.h"

#include <GL/gl.h>

#include <algorithm>

#include "render/draw2d.h"
#include "render/labels.h"
#include "robots/lines.h"

namespace {

constexpr float LABEL_SCALE = 0.5f;         // ft per text line
constexpr float LINE_FADE = 0.001f;         // alpha lost per ft² of distance
constexpr float LINE_ALPHA_MIN = 0.0625f;  // the farthest lines still show this much

}  // namespace

void labels_draw(const float camera[3], const float rot[9]) {
  // labels_sort refreshes label_set.order for this frame. A return of zero means no label lies far
  // enough in front of the camera, so nothing is drawn and no GL state is touched.
  if (label_set.labels.empty() || labels_sort(camera, rot) == 0) return;
  // The depth test is turned off so that bubbles show over everything, and it is switched back on
  // at the end only if it was on here. Alpha test and lighting stay disabled.
  const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  // Turned about the vertical so that the label faces along the camera's back axis.
  const float bx = rot[2], bz = rot[8];
  // GL reads this column-major, so the columns are the label's x, y and z axes in the world. Its z
  // axis becomes (bx, 0, bz), the camera's back axis flattened onto the ground, and its y axis
  // stays vertical, so the bubble turns only about the vertical.
  const GLfloat facing[16] = {bz, 0, -bx, 0, 0, 1, 0, 0, bx, 0, bz, 0, 0, 0, 0, 1};
  for (int32_t k = 0; k < label_set.order_count; k++) {
    const Label& label = label_set.labels[size_t(label_set.order[size_t(k)])];
    const char* text = label.text.c_str();
    glPushMatrix();
    glTranslatef(label.position[0], label.position[1], label.position[2]);
    glMultMatrixf(facing);
    // One bubble unit is one text line, so a two-line label stands 1.5 ft high: from 0.5 ft up to
    // its top at (2 + 1) × 0.5.
    glScalef(LABEL_SCALE, LABEL_SCALE, LABEL_SCALE);
    // These are reset for every label because the text drawn for the previous label runs between
    // here and the next bubble. The bubble itself is opaque, untextured white.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    const float w = text_width(text);
    const int lines = label_lines(text);
    float fan[LABEL_FAN_POINTS][2];
    // For "a\nb", lines is 2, so the box spans heights 1 to 3 with the pointer tip at the label's
    // point.
    label_bubble(w, lines, fan);
    glBegin(GL_TRIANGLE_FAN);
    for (const auto& p : fan) glVertex3f(p[0], p[1], 0);
    glEnd();
    // The text is placed from the top of the box, height lines, and centred between -w and w.
    glTranslatef(0, float(lines), 0);
    text_draw_centred(0, 0, 0, 1, -w, w, text);
    glPopMatrix();
  }
  // Blending is switched off and the colour reset once after the last label, not inside the loop.
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
  if (depth) glEnable(GL_DEPTH_TEST);
}

void racing_lines_draw(const float camera[3]) {
  const int32_t rows = lines_row_count();
  // With no rows, the function returns before any GL state changes.
  if (rows == 0) return;
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Depth writes are off so that overlapping translucent strips do not cut each other. They are
  // set back to GL_TRUE afterwards whatever they were before.
  glDepthMask(GL_FALSE);
  for (int32_t row = 0; row < rows; row++) {
    for (int slot = 0; slot < LINE_SLOTS; slot++) {
      const RacingLine& line = lines_slot(row, slot);
      if (line.count <= 0) continue;
      // Only count points are drawn, capped at the size of the points vector.
      const int32_t n = std::min<int32_t>(line.count, static_cast<int32_t>(line.points.size()));
      glBegin(GL_LINE_STRIP);
      for (int32_t i = 0; i < n; i++) {
        const LinePoint& p = line.points[size_t(i)];
        const float dx = p.x - camera[0], dy = p.y - camera[1], dz = p.z - camera[2];
        // Alpha falls off with squared distance. At 10 ft (100 ft²) it is 0.9, and from 937.5 ft²
        // (about 30.6 ft) on it stays at the 0.0625 floor.
        const float alpha = std::clamp(1 - LINE_FADE * (dx * dx + dy * dy + dz * dz), LINE_ALPHA_MIN, 1.0f);
        glColor4f(1, 1, 1, alpha);
        glVertex3f(p.x, p.y, p.z);
      }
      glEnd();
    }
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
}
