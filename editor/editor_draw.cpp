// The editor view on screen: the ground straight down with the tool overlays in world units,
// then the panel strip in window pixels.
#include "editor/editor_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "editor/editor.h"
#include "editor/gradient.h"
#include "editor/panel.h"
#include "race/timing.h"
#include "render/draw2d.h"
#include "render/frame_view.h"
#include "render/terrain_render.h"
#include "track/objects.h"
#include "track/terrain.h"

namespace {

// Tile painting steps per frame, so a stroke shows within a few frames.
constexpr int GROUND_STEPS_PER_FRAME = 8;
constexpr int CIRCLE_SEGMENTS = 64;
// Pixel sizes of the panel: its text lines and the widgets' labels.
constexpr float LINE_TEXT_PIXELS = 20;
constexpr float WIDGET_TEXT_PIXELS = 16;
constexpr float PANEL_LINE_PIXELS = 22;
// Smallest half-size of a handle on screen, so handles stay visible when zoomed out.
constexpr float HANDLE_PIXELS = 3;
// The profile graph of "Gradient Edit": grid every 2.5 units, heights 0 ... 100, curves in
// steps of 0.25.
constexpr float GRAPH_GRID = 2.5f;
constexpr float GRAPH_TOP = 100;
constexpr float GRAPH_STEP = 0.25f;

struct Colour {
  float r, g, b, a;
};
constexpr Colour WHITE = {1, 1, 1, 1};
constexpr Colour BRUSH_INNER = {1, 0.85f, 0.2f, 1};
constexpr Colour SNAP_CELL = {0.3f, 1, 1, 1};
constexpr Colour GRADIENT_LINE = {1, 0.55f, 0.1f, 1};
constexpr Colour GRADIENT_START = {0.3f, 1, 0.3f, 1};
constexpr Colour GRADIENT_END = {1, 0.3f, 0.3f, 1};
constexpr Colour GRAPH_GRID_COLOUR = {1, 1, 1, 0.18f};
constexpr Colour GRAPH_PROFILE = {1, 0.9f, 0.2f, 1};
constexpr Colour GATE = {0.3f, 0.6f, 1, 1};
constexpr Colour GATE_UNCOUNTED = {0.6f, 0.6f, 0.7f, 1};
constexpr Colour OBJECT = {1, 0.3f, 1, 1};
constexpr Colour OBJECT_SHIPPED = {0.6f, 0.45f, 0.6f, 1};
constexpr Colour COLLIDABLE = {1, 0.4f, 0.4f, 0.8f};
constexpr Colour DECAL = {0.4f, 1, 0.6f, 1};
constexpr Colour DECAL_GROUP = {1, 1, 0.4f, 1};

const RectColor BAND = {1, 1, 1, 0.07f};
const RectColor BAND_HOVER = {1, 1, 1, 0.22f};
const RectColor BAND_CURRENT = {1, 0.62f, 0.1f, 0.5f};
const float TEXT_PLAIN[4] = {0.86f, 0.88f, 0.92f, 1};
const float TEXT_VALUE[4] = {1, 0.88f, 0.45f, 1};

EditorPanelText panel_text;  // refilled each frame

void colour(const Colour& c) { glColor4f(c.r, c.g, c.b, c.a); }

// World units per pixel of the view.
float pixel() { return editor_pixel_scale(); }

// Overlays lie just above the highest ground, inside the projection's depth range.
float overlay_y = 0;

void circle(float x, float z, float radius) {
  glBegin(GL_LINE_LOOP);
  for (int k = 0; k < CIRCLE_SEGMENTS; k++) {
    const float a = static_cast<float>(k) * 2 * static_cast<float>(M_PI) / CIRCLE_SEGMENTS;
    glVertex3f(x + radius * std::cos(a), overlay_y, z + radius * std::sin(a));
  }
  glEnd();
}

void line(float x0, float z0, float x1, float z1) {
  glBegin(GL_LINES);
  glVertex3f(x0, overlay_y, z0);
  glVertex3f(x1, overlay_y, z1);
  glEnd();
}

void box(float x0, float z0, float x1, float z1, bool filled) {
  glBegin(filled ? GL_QUADS : GL_LINE_LOOP);
  glVertex3f(x0, overlay_y, z0);
  glVertex3f(x1, overlay_y, z0);
  glVertex3f(x1, overlay_y, z1);
  glVertex3f(x0, overlay_y, z1);
  glEnd();
}

// A handle: a square of the pick size (at least a few pixels) around a point.
void handle(float x, float z, bool filled) {
  const float h = std::max(editor_pick_size() / 2, HANDLE_PIXELS * pixel());
  box(x - h, z - h, x + h, z + h, filled);
}

bool brush_mode(int mode) {
  return mode <= MODE_SMUDGE || (mode >= MODE_GRADIENT_LINEAR_PAINT && mode <= MODE_GRADIENT_RADIAL_ADD) ||
         mode == MODE_TILEMAP || mode == MODE_DECALS;
}

void draw_brush(float x, float z) {
  colour(WHITE);
  circle(x, z, editor_outer_radius());
  colour(BRUSH_INNER);
  circle(x, z, editor_inner_radius());
  if (editor.anchor_x >= 0) {
    colour(WHITE);
    line(editor.anchor_x, editor.anchor_z, x, z);
  }
}

// The coarse cell "Snap" replaces, as editor_apply_snap finds it.
void draw_snap_cell(float x, float z) {
  const Terrain* t = editor.terrain;
  const int m = 1 << editor_brush_level();
  const int last = t->grid_size - 1;
  const int u = static_cast<int>(std::floor(x / t->spacing)), v = static_cast<int>(std::floor(z / t->spacing));
  const int c0 = std::clamp(u - (((u % m) + m) % m), 0, last), r0 = std::clamp(v - (((v % m) + m) % m), 0, last);
  const int c1 = std::clamp(c0 + m, 0, last), r1 = std::clamp(r0 + m, 0, last);
  colour(SNAP_CELL);
  box(static_cast<float>(c0) * t->spacing, static_cast<float>(r0) * t->spacing, static_cast<float>(c1) * t->spacing,
      static_cast<float>(r1) * t->spacing, false);
}

void draw_gradient_lines() {
  for (size_t i = 0; i < editor.gradients.size(); i++) {
    const Gradient& g = editor.gradients[i];
    colour(static_cast<int>(i) == editor.gradient ? WHITE : GRADIENT_LINE);
    line(g.x0, g.z0, g.x1, g.z1);
    colour(GRADIENT_START);
    handle(g.x0, g.z0, false);
    colour(GRADIENT_END);
    handle(g.x1, g.z1, false);
  }
}

// The selected gradient's profile: point (p, h) at world (x0 + p, z0 - h), height up the screen.
void draw_profile_graph() {
  const Gradient* g = gradient_selected();
  if (!g) return;
  const float length = std::max(gradient_length(*g), g->points.empty() ? 0.0f : g->points.back().position);
  colour(GRAPH_GRID_COLOUR);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (float p = 0; p <= length + 1e-3f; p += GRAPH_GRID) line(g->x0 + p, g->z0, g->x0 + p, g->z0 - GRAPH_TOP);
  for (float h = 0; h <= GRAPH_TOP + 1e-3f; h += GRAPH_GRID) line(g->x0, g->z0 - h, g->x0 + length, g->z0 - h);
  glDisable(GL_BLEND);
  if (g->points.empty()) return;
  colour(GRAPH_PROFILE);
  glBegin(GL_LINE_STRIP);
  for (size_t i = 0; i + 1 < g->points.size(); i++) {
    const GradientPoint& a = g->points[i];
    const GradientPoint& b = g->points[i + 1];
    const bool curve = i < g->segment.size() && g->segment[i] == SEGMENT_CURVE;
    glVertex3f(g->x0 + a.position, overlay_y, g->z0 - a.height);
    if (curve)
      for (float p = a.position + GRAPH_STEP; p < b.position; p += GRAPH_STEP)
        glVertex3f(g->x0 + p, overlay_y, g->z0 - gradient_profile(*g, p));
  }
  glVertex3f(g->x0 + g->points.back().position, overlay_y, g->z0 - g->points.back().height);
  glEnd();
  const float r = std::max(editor_pick_size() / 2, HANDLE_PIXELS * pixel());
  for (size_t i = 0; i < g->points.size(); i++) {
    colour(static_cast<int>(i) == editor.point ? WHITE : GRAPH_PROFILE);
    circle(g->x0 + g->points[i].position, g->z0 - g->points[i].height, r);
  }
}

bool checkpoint_counted(int c) {
  for (int i = 0; i < timing.first_count + timing.normal_count; i++)
    if (timing.lap_list[i] == c) return true;
  return false;
}

// Each checkpoint: its gate across the direction of travel, the arrow to its second handle and
// both handles; the selected one in white, those that count for no racing line greyed.
void draw_checkpoints() {
  for (int i = 0; i < timing.checkpoint_count; i++) {
    const Checkpoint& c = timing.checkpoints[i];
    const float len = std::hypot(c.dx, c.dz);
    const float ux = len > 0 ? c.dx / len : 0, uz = len > 0 ? c.dz / len : 1;
    const float hx = c.px + c.radius * ux, hz = c.pz + c.radius * uz;
    colour(i == editor.checkpoint ? WHITE : checkpoint_counted(i) ? GATE : GATE_UNCOUNTED);
    line(c.px - c.radius * uz, c.pz + c.radius * ux, c.px + c.radius * uz, c.pz - c.radius * ux);
    line(c.px, c.pz, hx, hz);
    handle(c.px, c.pz, true);
    handle(hx, hz, false);
  }
}

void draw_billboards() {
  const auto& all = track_objects.billboards;
  for (size_t i = 0; i < all.size(); i++) {
    const bool own = static_cast<int32_t>(i) >= track_objects.first_track_billboard;
    colour(static_cast<int>(i) == editor.billboard ? WHITE : own ? OBJECT : OBJECT_SHIPPED);
    handle(all[i].x, all[i].z, own);
  }
}

void draw_statues() {
  const auto& all = track_objects.statues;
  const float r = editor_pick_size();
  const bool collidable = panel_choice(W_SHOW_COLLIDABLE) == 1;
  for (size_t i = 0; i < all.size(); i++) {
    const Statue& s = all[i];
    const bool own = static_cast<int32_t>(i) >= track_objects.first_track_statue;
    colour(static_cast<int>(i) == editor.statue ? WHITE : own ? OBJECT : OBJECT_SHIPPED);
    handle(s.x, s.z, true);
    const float hx = s.x - 4 * r * std::sin(s.yaw), hz = s.z - 4 * r * std::cos(s.yaw);
    line(s.x, s.z, hx, hz);
    handle(hx, hz, false);
    if (collidable && s.shape) {
      colour(COLLIDABLE);
      circle(s.x, s.z, s.shape_radius);
    }
  }
}

bool in_group(int index) {
  return std::find(editor.decal_group.begin(), editor.decal_group.end(), index) != editor.decal_group.end();
}

// Each decal's outline (width along its side, length along its facing) and rotation handle.
void draw_decals() {
  const auto& all = track_objects.decals;
  const float r = editor_pick_size();
  for (size_t i = 0; i < all.size(); i++) {
    const Decal& d = all[i];
    const int index = static_cast<int>(i);
    colour(index == editor.decal ? WHITE : in_group(index) ? DECAL_GROUP : DECAL);
    const float fx = -d.sin_angle, fz = -d.cos_angle;  // facing
    const float sx = d.cos_angle, sz = -d.sin_angle;   // side
    const float hw = d.size / 2, hl = d.size * d.aspect / 2;
    glBegin(GL_LINE_LOOP);
    glVertex3f(d.x + sx * hw + fx * hl, overlay_y, d.z + sz * hw + fz * hl);
    glVertex3f(d.x - sx * hw + fx * hl, overlay_y, d.z - sz * hw + fz * hl);
    glVertex3f(d.x - sx * hw - fx * hl, overlay_y, d.z - sz * hw - fz * hl);
    glVertex3f(d.x + sx * hw - fx * hl, overlay_y, d.z + sz * hw - fz * hl);
    glEnd();
    if (index == editor.decal || in_group(index)) {
      handle(d.x, d.z, false);
      handle(d.x + 4 * r * fx, d.z + 4 * r * fz, false);
    }
  }
}

void draw_overlays() {
  const int mode = editor.mode;
  float x, z;
  editor_pointer_world(&x, &z);
  glLineWidth(1);
  if (mode >= MODE_GRADIENT_LINEAR_PAINT && mode <= MODE_GRADIENT_EDIT) draw_gradient_lines();
  if (mode == MODE_GRADIENT_EDIT) draw_profile_graph();
  if (mode == MODE_TIMING_GATE) draw_checkpoints();
  if (mode == MODE_BILLBOARDS) draw_billboards();
  if (mode == MODE_STATUES) draw_statues();
  if (mode == MODE_DECALS) draw_decals();
  if (mode == MODE_SNAP) draw_snap_cell(x, z);
  if (brush_mode(mode)) draw_brush(x, z);
}

// The ground and the overlays straight down. Eye space is (x, -z, y): screen right is world x,
// screen down is world z, and the depth range spans the ground's heights.
void draw_world() {
  Terrain* t = editor.terrain;
  float left, top, right, bottom;
  editor_screen_to_world(0, 0, &left, &top);
  editor_screen_to_world(static_cast<float>(editor.width), static_cast<float>(editor.height), &right, &bottom);
  overlay_y = t->max_height + 1;
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(left, right, -bottom, -top, -(t->max_height + 2), -(t->min_height - 1));
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  static const GLfloat DOWN[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  glLoadMatrixf(DOWN);
  glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT);
  glDisable(GL_FOG);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);

  if (t->render) {
    // The renderer's viewpoint at the pointer's world point, above the highest ground so that
    // nothing counts as behind it: the finest textures gather where the pointer edits.
    float x, z;
    editor_pointer_world(&x, &z);
    const float eye[3] = {x, t->max_height + 1, z}, down[3] = {0, -1, 0};
    terrain_set_view(t, eye, down);
    for (int k = 0; k < GROUND_STEPS_PER_FRAME; k++) terrain_textures_update(t);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    terrain_draw(t);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
  }
  draw_overlays();

  glPopAttrib();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

// Text with its baseline `pixels` tall at window pixel (x, y) from the top-left, squeezed to
// max_width pixels. The panel's coordinates are one unit a pixel, y = 1 - pixel row.
void text_at(float x, float y, float pixels, const float c[4], const char* text, float max_width) {
  if (!text || !text[0]) return;
  const float width = text_width(text) * pixels;
  const float squeeze = width > max_width ? max_width / width : 1;
  glPushMatrix();
  glTranslatef(x, 1 - y, 0);
  glScalef(pixels * squeeze, pixels, 1);
  text_draw_shadow(c[0], c[1], c[2], c[3], text);
  glPopMatrix();
}

void band(const RectColor& c, const PanelRect& r) {
  rect_fill_color(c, static_cast<float>(r.left), static_cast<float>(1 - r.bottom), static_cast<float>(r.right),
                  static_cast<float>(1 - r.top));
}

// One widget in its rectangle: a band (the current tool and the hovered widget highlighted),
// its label and, for choices and sliders, the value; a slider fills its band up to its value,
// the span a click on it maps to.
void draw_widget(int index) {
  const PanelWidget& w = panel[index];
  const PanelRect& r = w.rect;
  const bool current = index >= W_TOOL_FIRST && index < W_TOOL_FIRST + EDITOR_MODE_COUNT && index - W_TOOL_FIRST == editor.mode;
  band(current ? BAND_CURRENT : index == editor.hover ? BAND_HOVER : BAND, r);
  const float left = static_cast<float>(r.left), right = static_cast<float>(r.right);
  const float width = right - left;
  const float baseline = static_cast<float>(r.bottom) - (static_cast<float>(r.bottom - r.top) - WIDGET_TEXT_PIXELS) / 2 - 2;
  char value[48];
  value[0] = 0;
  if (w.kind == WIDGET_SLIDER) {
    const NumberOption& n = w.number;
    const double span = n.maximum - n.minimum;
    const float f = span > 0 ? static_cast<float>((n.value - n.minimum) / span) : 0;
    rect_fill(0.3f, 0.7f, 1, 0.45f, left, static_cast<float>(1 - r.bottom), left + width * f, static_cast<float>(1 - r.top));
    snprintf(value, sizeof value, n.step >= 1 ? "%.0f" : "%.3g", n.value);
  } else if (w.kind == WIDGET_CHOICE && w.choice.count > 0) {
    snprintf(value, sizeof value, "< %s >", w.choice.choices[w.choice.index]);
  }
  const float value_width = value[0] ? std::min(text_width(value) * WIDGET_TEXT_PIXELS, width * 0.55f) : 0;
  text_at(left + 4, baseline, WIDGET_TEXT_PIXELS, TEXT_PLAIN, w.choice.label ? w.choice.label : w.number.label,
          width - value_width - 12);
  if (value[0]) text_at(right - 4 - value_width, baseline, WIDGET_TEXT_PIXELS, TEXT_VALUE, value, value_width);
}

// The widget the mode's own text lines follow, -1 = none.
int tool_lines_after(int mode) {
  switch (mode) {
    case MODE_BILLBOARDS: return W_BILLBOARD_HEIGHT;
    case MODE_GRADIENT_PLACEMENT: return W_COPY_GRADIENT;
    case MODE_GRADIENT_EDIT: return W_FLATTEN;
    case MODE_TIMING_GATE: return W_CLEAR_SWITCH_POINT;
    case MODE_TILEMAP: return W_TILE;
    default: return -1;
  }
}

// Text lines one under the other from top; returns the bottom of the last.
float draw_lines(int first, int count, float top) {
  for (int i = 0; i < count; i++)
    text_at(10, top + PANEL_LINE_PIXELS * static_cast<float>(i + 1) - 4, LINE_TEXT_PIXELS, TEXT_PLAIN,
            panel_text.lines[first + i], static_cast<float>(panel[W_DUMMY].rect.right) - 20);
  return top + PANEL_LINE_PIXELS * static_cast<float>(count);
}

void draw_panel() {
  panel_layout(editor.mode, editor.height);
  editor_panel_text(&panel_text);
  overlay_begin_plain(static_cast<float>(frame_view.height));
  const PanelRect& strip = panel[W_DUMMY].rect;
  band(RectColor{0, 0, 0, 0.5f}, strip);
  float bottom = 0;
  for (int i = 0; i < W_DUMMY; i++) {
    if (!panel_shown(i, editor.mode)) continue;
    draw_widget(i);
    bottom = std::max(bottom, static_cast<float>(panel[i].rect.bottom));
  }
  // Radius and strength after "Radius", the tool's lines after its widgets, the pointer and
  // the status at the bottom.
  const int tool_count = std::max(panel_text.count - 4, 0);
  if (panel_text.count >= 2) bottom = std::max(bottom, draw_lines(0, 2, static_cast<float>(panel[W_RADIUS].rect.bottom)));
  const int after = tool_lines_after(editor.mode);
  if (after >= 0 && tool_count > 0)
    bottom = std::max(bottom, draw_lines(2, tool_count, static_cast<float>(panel[after].rect.bottom)));
  if (editor.mode == MODE_TILEMAP) {
    const int tile = static_cast<int>(panel_value(W_TILE));
    const Terrain* t = editor.terrain;
    if (tile >= 0 && tile < t->tile_count && t->tiles[tile].texture) {
      const float x0 = 10, top = static_cast<float>(panel[W_TILE].rect.bottom) + PANEL_LINE_PIXELS + 2;
      const float size = 2 * PANEL_LINE_PIXELS - 4;
      picture_draw(static_cast<unsigned>(t->tiles[tile].texture), x0, 1 - (top + size), x0 + size, 1 - top, 1);
      bottom = std::max(bottom, top + size);
    }
  }
  if (panel_text.count >= 4) draw_lines(panel_text.count - 2, 2, bottom + PANEL_LINE_PIXELS / 2);
  overlay_end();
}

}  // namespace

void editor_draw() {
  if (!editor_active() || editor.width <= 0 || editor.height <= 0) return;
  draw_world();
  draw_panel();
  pointer_draw(static_cast<float>(editor.px), static_cast<float>(editor.py),
               std::max(16.0f, static_cast<float>(frame_view.height) / 28));
}
