// The rider HUD, the TV view's ticker and lap box, and the overlays, drawn with the 2D primitives.
#include "ui/hud.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/tick.h"
#include "core/console_commands.h"
#include "core/controls.h"
#include "core/game.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/suspension_graph.h"
#include "core/track_load.h"
#include "net/net.h"
#include "physics/bike.h"
#include "race/race.h"
#include "race/series.h"
#include "render/draw2d.h"
#include "render/textures.h"
#include "track/objects.h"
#include "ui/tv_camera.h"

namespace {

constexpr float PI = 3.14159265358979f;
// The rider HUD and the TV view are laid out on a screen HUD_LINES text lines high; the
// overlays use OVERLAY_LINES, as the message lines do.
constexpr float HUD_LINES = 25;
constexpr float OVERLAY_LINES = 32;
// Gap in HUD lines between the screen edges and the tach and pit board, also used as the lapping
// text's indent.
constexpr float MARGIN = 0.3f;
constexpr float TACH_SIZE = 6.5f;      // lines
constexpr float PITBOARD_WIDTH = 8.0f;   // lines
constexpr float PITBOARD_HEIGHT = 7.0f;  // lines
constexpr float GRAPH_SIZE = 5.0f;     // lines, each square
constexpr float MAP_SIDE = 0.46680502547313985f;  // of the screen's half-height, at map_scale 1
constexpr float TICKER_UNIT = 0.65f;   // HUD lines per ticker unit
constexpr float TICKER_HEIGHT = 2.4f;  // ticker units
constexpr float LAP_BOX_WIDTH = 5;     // ticker units
constexpr float LAP_BOX_GAP = 0.15f;   // ticker units under the strip
constexpr float LAP_BOX_HEIGHT = 1.4f;  // ticker units
constexpr float CAPTION_SECONDS = 3;   // the start caption is gone by then
constexpr int WEDGE_SEGMENTS = 62;     // per full turn
// The lean wedge is a slim band at the rim of its circle: filled from half its radius, as a dark
// fan it lay across the middle of the view like a smudge on the track.
constexpr float LEAN_INNER = 0.94f;  // of the radius
constexpr float LEAN_ALPHA = 0.45f;
// A dark band alone, short at a small lean, read as a post standing on the track: a light rim and
// marks at both horizontals, where the band starts, make it an instrument.
constexpr float LEAN_MARK_INNER = 0.91f;  // of the radius
constexpr float LEAN_MARK_OUTER = 1.03f;
constexpr float LEAN_LINE_ALPHA = 0.8f;
constexpr float LEAN_LINE_WIDTH = 1.0f / 160;  // of the radius, at least a pixel
constexpr float OVERLAY_LEFT = 0.4f;   // lines, where the overlay lines and message lines start

// Texture ids set by hud_load_pictures and cleared by hud_forget_pictures.
unsigned tach_texture, shifter_texture, pitboard_texture;
// The highest value seen for each render statistic, raised by hud_stats_maxima while that display
// is on and zeroed by hud_render_stats_reset.
RenderStats stats_maxima;

// The window's edges in the units of overlay_begin(lines).
struct Edges {
  float left, right, top, bottom;
  float pixels;  // screen pixels per unit
};
// The 4:3 layout area, lines*4/3 wide, is widened on each side by the frame's origin offsets so
// the edges meet the window. Top lies above bottom, so bottom is negative: with 25 lines and no
// offsets the edges are 0, 33.33, 0 and -25.
Edges hud_begin(float lines) {
  const OverlayFrame f = overlay_begin(lines, 0, 0);
  return {-f.origin_x, lines * 4 / 3 + f.origin_x, -f.origin_y, -lines + f.origin_y, f.pixels_x};
}

// Places the text origin at x, y, scaled by scale, and restores the matrix so the caller's
// transform is kept.
void text_at(float x, float y, float scale, float r, float g, float b, float a, const char* text) {
  glPushMatrix();
  glTranslatef(x, y, 0);
  glScalef(scale, scale, 1);
  text_draw_rgba(r, g, b, a, text);
  glPopMatrix();
}

// Uses the same placement as text_at, but draws through text_draw_shadow.
void text_shadow_at(float x, float y, float scale, float r, float g, float b, float a, const char* text) {
  glPushMatrix();
  glTranslatef(x, y, 0);
  glScalef(scale, scale, 1);
  text_draw_shadow(r, g, b, a, text);
  glPopMatrix();
}

void text_centred_at(float x0, float x1, float y, float scale, float r, float g, float b, float a, const char* text) {
  // The width is measured at scale 1 and then scaled, so x0 0, x1 33.33 and a scaled width of 10
  // give x 11.67.
  const float width = text_width(text) * scale;
  text_shadow_at((x0 + x1 - width) / 2, y, scale, r, g, b, a, text);
}

// Where the viewed rider stands in the running order, -1 when it is not in it.
int order_place(int slot) {
  // A linear scan of the running order; the index returned is 0-based.
  for (int i = 0; i < race.order_count; i++)
    if (race.order[i].slot == slot) return i;
  return -1;
}

// --- Rider HUD ---

// One square of the graph: frame, centre line, the position in white and the speed coloured
// by its regime weight, oldest sample first.
void graph_square(float x0, float y0, float size, const GraphTrace& trace, int start, float speed_scale) {
  // Values of plus or minus 1 reach the square's top and bottom edges, measured from the centre
  // line cy.
  const float half = size / 2, cy = y0 + half;
  rect_fill(0, 0, 0, 0.35f, x0, y0, x0 + size, y0 + size);
  const RectColor frame{1, 1, 1, 0.8f};
  // The frame is four bars 0.06 lines wide laid just outside the square, so they never cover the
  // traces.
  rect_fill_color(frame, x0 - 0.06f, y0 - 0.06f, x0 + size + 0.06f, y0);
  rect_fill_color(frame, x0 - 0.06f, y0 + size, x0 + size + 0.06f, y0 + size + 0.06f);
  rect_fill_color(frame, x0 - 0.06f, y0, x0, y0 + size);
  rect_fill_color(frame, x0 + size, y0, x0 + size + 0.06f, y0 + size);
  rect_fill(1, 1, 1, 0.5f, x0, cy - 0.02f, x0 + size, cy + 0.02f);
  // GRAPH_SAMPLES points span the full width, the first at x0 and the last at x0 + size.
  const float step = size / (GRAPH_SAMPLES - 1);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_LINE_STRIP);
  for (int k = 0; k < GRAPH_SAMPLES; k++) {
    // Reading from start and wrapping modulo GRAPH_SAMPLES puts the sample at start on the left.
    const float v = std::clamp(trace.position[(start + k) % GRAPH_SAMPLES], -1.0f, 1.0f);
    glVertex3f(x0 + k * step, cy + v * half, 0);
  }
  glEnd();
  glBegin(GL_LINE_STRIP);
  for (int k = 0; k < GRAPH_SAMPLES; k++) {
    const int i = (start + k) % GRAPH_SAMPLES;
    const float w = std::clamp(trace.weight[i], 0.0f, 1.0f);
    // Weight 0 draws green and weight 1 draws red, with blends in between.
    glColor4f(w, 1 - w, 0, 1);
    // speed_scale both scales the speed trace and, when negative, flips it, before the value is
    // clamped to the square.
    glVertex3f(x0 + k * step, cy + std::clamp(trace.speed[i] * speed_scale, -1.0f, 1.0f) * half, 0);
  }
  glEnd();
}

void graph_labels(float x, float y, const char* position, const char* high, const char* low) {
  const float s = 0.5f;
  text_shadow_at(x, y + 1.2f, s, 1, 1, 1, 1, position);
  text_shadow_at(x, y + 0.6f, s, 0, 1, 0, 1, high);
  text_shadow_at(x, y, s, 1, 0, 0, 1, low);
}

void suspension_graph_draw(float right, float bottom) {
  const SuspensionGraph& g = suspension_graph;
  const int start = g.write_index >= GRAPH_SAMPLES ? 0 : g.write_index;
  const float y0 = bottom + MARGIN + 0.2f;
  const float shock_x = right - GRAPH_SIZE, fork_x = shock_x - GRAPH_SIZE - 1.2f;
  // The fork square sits left of the shock square with a 1.2-line gap; fork speed is drawn at a
  // quarter of the shock's scale, and both are inverted.
  graph_square(fork_x, y0, GRAPH_SIZE, g.fork, start, -0.25f);
  graph_square(shock_x, y0, GRAPH_SIZE, g.shock, start, -1.0f);
  const float label_y = y0 + GRAPH_SIZE + 0.3f;
  graph_labels(fork_x, label_y, " Fork Position", " Fork Speed (High)", " Fork Speed (Low)");
  graph_labels(shock_x, label_y, " Swingarm Position", " Shock Speed (High)", " Shock Speed (Low)");
}

// x1 is the tach's right edge and y0 its bottom edge; the needle and the gear picture are centred
// on the tach.
void tach_draw(const Bike* bike, float x1, float y0) {
  const float x0 = x1 - TACH_SIZE, half = TACH_SIZE / 2;
  picture_draw(tach_texture, x0, y0, x1, y0 + TACH_SIZE, 1);
  const float cx = x0 + half, cy = y0 + half;
  glPushMatrix();
  glTranslatef(cx, cy, 0);
  glScalef(half, half, 1);
  // glRotatef turns counter-clockwise for positive angles, so a positive hud_tach_degrees value
  // turns the needle clockwise.
  glRotatef(-hud_tach_degrees(static_cast<float>(bike->engine_speed * RPM_PER_RAD_S)), 0, 0, 1);
  glColor4f(0.75f, 0, 0, 1);
  // The needle is in units of the tach's half size: its tip is at 0.75 of the radius and its
  // 0.2-wide base sits 0.25 out from the centre.
  glBegin(GL_TRIANGLES);
  glVertex3f(0, 0.75f, 0);
  glVertex3f(-0.1f, 0.25f, 0);
  glVertex3f(0.1f, 0.25f, 0);
  glEnd();
  glPopMatrix();
  int column, row;
  hud_shifter_cell(bike->gear, &column, &row);
  const float s = TACH_SIZE / 6;
  // The shifter picture is a 3 by 3 grid; the cell from hud_shifter_cell picks one third of it in
  // each direction, drawn in a square a third of the tach's size.
  picture_draw_part(shifter_texture, cx - s, cy - s, cx + s, cy + s, column / 3.0f, row / 3.0f, (column + 1) / 3.0f,
                    (row + 1) / 3.0f, 1);
}

void pit_board_draw(int slot, const Bike* bike, float x0, float y0) {
  picture_draw(pitboard_texture, x0, y0, x0 + PITBOARD_WIDTH, y0 + PITBOARD_HEIGHT, 1);
  const RiderTiming& timing_of = race_entrants[slot].timing;
  const int place = order_place(slot);
  const bool trial = session.time_trial;
  // Zero-initialised, so the last and best lines stay empty until a time above zero exists.
  char lines[5][64] = {};
  snprintf(lines[0], sizeof lines[0], "%s", bike->number);
  const int shown = hud_board_place(race.order, race.order_count, place, trial);
  // A time trial shows only the place; a race shows the current lap, laps completed plus one,
  // before the place.
  if (trial)
    snprintf(lines[1], sizeof lines[1], "P%d", shown);
  else
    snprintf(lines[1], sizeof lines[1], "L%d P%d", laps_completed(timing_of) + 1, shown);
  snprintf(lines[2], sizeof lines[2], "%+.1f ",
           hud_gap_seconds(race.order, race.order_count, place, trial ? sim_tick : 0));
  // In a time trial the race's own lap tick counts give the times; otherwise they come from the
  // rider's timing, measured against the race start.
  const double last = trial ? race.last_lap * SIM_STEP : hud_last_lap_seconds(timing_of, race.start_tick);
  const double best = trial ? race.best_lap * SIM_STEP : hud_best_lap_seconds(timing_of, race.start_tick);
  if (last > 0) {
    const ClockTenths c = hud_clock_tenths(last);
    snprintf(lines[3], sizeof lines[3], "Last - %d:%02d.%d ", c.minutes, c.seconds, c.tenths);
  }
  if (best > 0) {
    const ClockTenths c = hud_clock_tenths(best);
    snprintf(lines[4], sizeof lines[4], "Best - %d:%02d.%d", c.minutes, c.seconds, c.tenths);
  }
  // The writing area: inside the board's frame, the number largest.
  const float left = x0 + 0.55f;
  // The number's baseline is 1.95 lines below the board's top; the smaller lines then sit at 3.8,
  // 2.75, 1.7 and 0.65 above y0.
  float y = y0 + PITBOARD_HEIGHT - 1.95f;
  text_at(left, y, 1.3f, 0, 0, 0, 1, lines[0]);
  y -= 1.25f;
  for (int i = 1; i < 5; i++, y -= 1.05f) text_at(left, y, 0.8f, 0, 0, 0, 1, lines[i]);
}

void lapping_draw(int slot, const Edges& e) {
  static char line[1024];
  // The static buffer keeps its 1024 bytes off the stack; a zero return means there is no lapping
  // message and nothing is drawn.
  if (hud_lapping_line(race.order, race.order_count, order_place(slot), line, sizeof line) == 0) return;
  // A half-transparent blue strip 1.3 lines high runs along the bottom edge, under the text.
  rect_fill(0, 0.5f, 1, 0.5f, e.left, e.bottom, e.right, e.bottom + 1.3f);
  text_at(e.left + MARGIN, e.bottom + 0.15f, 1, 1, 1, 1, 1, line);
}

void lean_draw(const Bike* bike, const Edges& e) {
  const dBodyID frame = bike->bodies[BODY_FRAME];
  const dReal* p = dBodyGetPosition(frame);
  // The ground normal under the frame is turned into the frame's own axes, so hud_lean_angle
  // measures the bike against the slope rather than against vertical.
  const Vec3f n = terrain_normal_at(&track_terrain, static_cast<float>(p[0]), static_cast<float>(p[2]));
  dVector3 local;
  dBodyVectorFromWorld(frame, n.x, n.y, n.z, local);
  const float in_frame[3] = {static_cast<float>(local[0]), static_cast<float>(local[1]), static_cast<float>(local[2])};
  // The wedge is centred on the screen, with a radius of half the screen's height.
  hud_lean_wedge_draw(hud_lean_angle(in_frame), (e.left + e.right) / 2, (e.top + e.bottom) / 2, (e.top - e.bottom) / 2,
                      e.pixels);
}

// Track x, z (ft) on the map's face.
void map_point(const MapFrame& frame, float x, float z, float* mx, float* my) {
  *mx = frame.left + x / frame.extent * frame.side;
  *my = frame.top - z / frame.extent * frame.side;
}

void map_draw(int slot, const Edges& e) {
  const unsigned texture = static_cast<unsigned>(track_objects.map_texture);
  const float extent = (track_terrain.grid_size - 1) * track_terrain.spacing;
  // A missing map texture or a non-positive extent leaves the map out; the negated test also
  // catches NaN.
  if (!texture || !(extent > 0)) return;
  const float scale = static_cast<float>(settings.map_scale);
  // The map is a square in the top-right corner: with 25 lines and scale 1 its side is about 5.84
  // lines.
  const float side = scale * MAP_SIDE * (e.top - e.bottom) / 2;
  const MapFrame frame{e.right - side, e.top, side, extent, scale};
  picture_draw(texture, frame.left, frame.top - side, e.right, frame.top, 1);
  const bool trial = session.time_trial;
  auto mark = [&](const Bike* bike, MapMark m) {
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    hud_map_mark_draw(frame, static_cast<float>(p[0]), static_cast<float>(p[2]), m);
  };
  // The ghost's faded mark stands for its bike as well: no black square under it.
  for (int s = 0; s < SLOT_COUNT; s++) {
    if (game.slot_bike[s] && !hud_is_ghost(s, trial)) mark(game.slot_bike[s], MAP_MARK_BIKE);
  }
  // Walks the running order from last to first, so the leader's mark is drawn last, on top of the
  // others.
  for (int i = race.order_count - 1; i >= 0; i--) {
    if (const Bike* bike = game.slot_bike[race.order[i].slot])
      mark(bike, hud_map_mark(race.order, race.order_count, i, trial));
  }
  const Bike* viewed = game.slot_bike[slot];
  if (!viewed) return;
  const dReal* p = dBodyGetPosition(viewed->bodies[BODY_FRAME]);
  float mx, my;
  map_point(frame, static_cast<float>(p[0]), static_cast<float>(p[2]), &mx, &my);
  // The frame's forward axis (-z) on the map, where z runs downward.
  const dReal* r = dBodyGetRotation(viewed->bodies[BODY_FRAME]);
  // ODE's rotation is row-major 3x4, so r[2] and r[10] are the world x and z of the body's z axis;
  // forward is (-r[2], -r[10]), and the downward map z turns the second into +r[10].
  float fx = static_cast<float>(-r[2]), fy = static_cast<float>(r[10]);
  const float l = std::hypot(fx, fy);
  // A frame pointing straight up or down has no heading on the map, so it gets no arrow.
  if (l < 1e-6f) return;
  fx /= l, fy /= l;
  // side already includes scale, so dividing by scale keeps the arrow the same size at any
  // map_scale.
  const float size = side / 24 / scale;
  glPushMatrix();
  glTranslatef(mx, my, 0);
  glScalef(size, size, 1);
  // The matrix is column-major: local x maps to (fy, -fx) and local y to (fx, fy).
  const float m[16] = {fy, -fx, 0, 0, fx, fy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // +y along the heading
  glMultMatrixf(m);
  // A black triangle is drawn first, with a smaller red one over it.
  glColor4f(0, 0, 0, 1);
  glBegin(GL_TRIANGLES);
  glVertex3f(0, 1.2f, 0);
  glVertex3f(-0.8f, -0.9f, 0);
  glVertex3f(0.8f, -0.9f, 0);
  glColor4f(1, 0, 0, 1);
  glVertex3f(0, 0.75f, 0);
  glVertex3f(-0.45f, -0.55f, 0);
  glVertex3f(0.45f, -0.55f, 0);
  glEnd();
  glPopMatrix();
}

void start_caption_draw(const Edges& e) {
  const float t = static_cast<float>(sim_tick * SIM_STEP);
  if (t >= CAPTION_SECONDS) return;
  // The caption stays fully opaque until its last second and then fades linearly: at 2.5 s, alpha
  // is 0.5.
  const float alpha = std::clamp(CAPTION_SECONDS - t, 0.0f, 1.0f);
  const float y = e.top - 8;
  const SeriesProgress& p = series_in_progress;
  // Inside a series with a valid event, only the event's name is shown; otherwise the track name
  // is shown with the race length 1.6 lines below it.
  if (p.series >= 0 && p.series < static_cast<int>(series_list.size()) && p.event >= 0 &&
      p.event < static_cast<int>(series_list[p.series].events.size())) {
    text_centred_at(e.left, e.right, y, 1.6f, 1, 1, 1, alpha, series_list[p.series].events[p.event].name.c_str());
    return;
  }
  char length[64];
  race_length_text(length, sizeof length);
  text_centred_at(e.left, e.right, y, 1.6f, 1, 1, 1, alpha, track_display_name);
  text_centred_at(e.left, e.right, y - 1.6f, 1.0f, 1, 1, 1, alpha, length);
}

// --- TV view ---

// The riders the ticker lists, in order.
int ticker_list(const RaceOrderEntry** list) {
  const bool final = race.results_final;
  const RaceOrderEntry* source = final ? race.final_order : race.order;
  const int count = final ? race.final_count : race.order_count;
  // When watching a network race without riding in it, local slots are left out of the ticker.
  const bool watching = game.net.connected && !game.net.in_race;
  int n = 0;
  for (int i = 0; i < count; i++) {
    if (watching && game.slot_kind[source[i].slot] == SLOT_LOCAL) continue;
    list[n++] = &source[i];
  }
  return n;
}

void ticker_entry(float x, int place, const RaceOrderEntry* entry, const RaceOrderEntry* first) {
  // Entries hang below y 0 in ticker units: the place box spans 0 to 3, the number 3 to 6, a black
  // divider 6 to 6.5, and the name box runs to TICKER_ENTRY.
  const float top = 0, bottom = -TICKER_HEIGHT;
  // A null entry draws a blank black box, which hud_tv uses as the gap between passes through the
  // list.
  if (!entry) {
    rect_fill(0, 0, 0, 1, x, bottom, x + TICKER_ENTRY, top);
    return;
  }
  char text[64];
  rect_fill(0, 0, 0, 1, x, bottom, x + 3, top);
  snprintf(text, sizeof text, "%d", place + 1);
  text_at(x + (3 - text_width(text)) / 2, -1.65f, 1, 1, 1, 1, 1, text);
  rect_fill(1, 1, 1, 1, x + 3, bottom, x + 6, top);
  snprintf(text, sizeof text, "%3s", race_entrants[entry->slot].number.c_str());
  text_at(x + 3 + (3 - text_width(text)) / 2, -1.65f, 1, 0, 0, 0, 1, text);
  rect_fill(0, 0, 0, 1, x + 6, bottom, x + 6.5f, top);
  rect_fill(1, 1, 1, 1, x + 6.5f, bottom, x + TICKER_ENTRY, top);
  // The name as the server (or the roster offline) gave it, cut to its box.
  snprintf(text, sizeof text, "%.22s", session.player_name[entry->slot]);
  text_at(x + 6.8f, -1.15f, 1, 0, 0, 0, 1, text);
  // The leader shows no gap; other riders show one only when hud_ticker_gap is non-negative.
  if (entry != first) {
    const double gap = hud_ticker_gap(*first, *entry);
    if (gap >= 0) {
      snprintf(text, sizeof text, "%7.3f", gap);
      text_at(x + 6.8f, -2.2f, 0.9f, 0.2f, 0.2f, 0.2f, 1, text);
    }
  }
}

void lap_box_draw(float right) {
  // The box hangs LAP_BOX_GAP below the ticker strip, with its right edge at right.
  const float x0 = right - LAP_BOX_WIDTH, y1 = -TICKER_HEIGHT - LAP_BOX_GAP, y0 = y1 - LAP_BOX_HEIGHT;
  const int32_t h = race_leader_laps();
  char text[32];
  // Shows the lap the leader is on, laps plus one.
  snprintf(text, sizeof text, "Lap %d", h + 1);
  switch (hud_lap_box(h, race.race_laps)) {
    case LAP_BOX_GREEN:
      rect_fill(0, 0.8f, 0, 1, x0, y0, right, y1);
      text_at(x0 + (LAP_BOX_WIDTH - text_width(text)) / 2, y0 + 0.2f, 1, 0, 0, 0, 1, text);
      break;
    case LAP_BOX_LAST:
      rect_fill(1, 1, 1, 1, x0, y0, right, y1);
      text_at(x0 + (LAP_BOX_WIDTH - text_width(text)) / 2, y0 + 0.2f, 1, 0, 0, 0, 1, text);
      break;
    case LAP_BOX_CHEQUERED: {
      rect_fill(1, 1, 1, 1, x0, y0, right, y1);
      // Two rows of squares, each half the box high: with a height of 1.4, cells of 0.7 give
      // columns 0 to 7, and min clips the last one at right.
      const float cell = (y1 - y0) / 2;
      for (int row = 0; row < 2; row++)
        for (int col = 0; col * cell < LAP_BOX_WIDTH - 1e-3f; col++)
          if ((row + col) % 2 == 0)
            rect_fill(0, 0, 0, 1, x0 + col * cell, y0 + row * cell, std::min(right, x0 + (col + 1) * cell),
                      y0 + (row + 1) * cell);
      break;
    }
  }
}

// --- Overlays ---

void overlay_line(const OverlayCursor& at, float r, float g, float b, const char* text) {
  glPushMatrix();
  // Rows count downward from the overlay's top, so row n is drawn at y -n.
  glTranslatef(at.x, static_cast<float>(-at.row), 0);
  text_draw_shadow(r, g, b, 1, text);
  glPopMatrix();
}

// Columns of the results board, lines from the left edge.
constexpr float BOARD_COLUMNS[6] = {0.4f, 3.0f, 5.9f, 8.4f, 13.6f, 19.6f};
// Width of the board's backing and bands, and also where hud_overlays starts its lines when the
// board is shown.
constexpr float BOARD_WIDTH = 22.8f;

// The results board from the upper left; returns the rows it used.
int results_board_draw(int viewed_slot) {
  // race_results_board refills this static board on every call, and nothing is drawn while it is
  // not shown.
  static ResultsBoard board;
  race_results_board(board);
  if (!board.shown) return 0;
  int row = 0;
  // Fills the current row from 0.2 below its baseline to 1 above it.
  auto band = [&](float r, float g, float b, float a) {
    rect_fill(r, g, b, a, 0, static_cast<float>(-row) - 0.2f, BOARD_WIDTH, static_cast<float>(-row) + 1.0f);
  };
  // A dark backing under the rows, so the board reads over any scene.
  rect_fill(0, 0, 0, 0.35f, 0, static_cast<float>(-1 - board.row_count) - 0.2f, BOARD_WIDTH, 0);
  band(0, 0, 0, 0.6f);
  overlay_line({BOARD_COLUMNS[0], row++}, 1, 1, 1, board.final ? "Final Results" : "Unofficial Results");
  const char* heads[6] = {"Pos.", "No.", "Lap", "Gap", "Best Time", "BLap"};
  band(0, 0, 0, 0.45f);
  for (int c = 0; c < 6; c++) overlay_line({BOARD_COLUMNS[c], row}, 1, 1, 1, heads[c]);
  row++;
  char text[6][48];
  for (int i = 0; i < board.row_count; i++) {
    const BoardRow& r = board.rows[i];
    snprintf(text[0], sizeof text[0], "%d", r.position);
    snprintf(text[1], sizeof text[1], "%3s", race_entrants[r.slot].number.c_str());
    snprintf(text[2], sizeof text[2], "L%d", r.laps);
    snprintf(text[3], sizeof text[3], "%7.3f", r.gap);
    snprintf(text[4], sizeof text[4], "%s", race_time_text(r.best_ticks).c_str());
    snprintf(text[5], sizeof text[5], "(%d)", r.best_number);
    // Odd data rows get a faint light band, which stripes the list.
    if (i % 2 == 1) band(1, 1, 1, 0.18f);
    // The viewed rider's row is white and the others are grey.
    const float shade = r.slot == viewed_slot ? 1.0f : 0.75f;
    for (int c = 0; c < 6; c++) overlay_line({BOARD_COLUMNS[c], row}, shade, shade, shade, text[c]);
    row++;
  }
  // Unofficial results end after the rows; final results add the total time and one red line for
  // each rider whose penalty text is non-empty.
  if (!board.final) return row;
  snprintf(text[0], sizeof text[0], "Total Race Time: %s", race_time_text(board.total_race_ticks).c_str());
  overlay_line({BOARD_COLUMNS[0], row++}, 0.75f, 0.75f, 0.75f, text[0]);
  static char penalty[256];
  for (int i = 0; i < race.final_count; i++) {
    race_penalty_line(race.final_order[i].slot, penalty, sizeof penalty);
    if (penalty[0]) overlay_line({BOARD_COLUMNS[0], row++}, 1, 0.2f, 0.2f, penalty);
  }
  // The count includes the title, the header and any extra lines; hud_overlays uses it to tell
  // whether the board was shown.
  return row;
}

}  // namespace

void hud_load_pictures() {
  tach_texture = static_cast<unsigned>(texture_load("!@tach.png"));
  shifter_texture = static_cast<unsigned>(texture_load("!@shifter.png"));
  pitboard_texture = static_cast<unsigned>(texture_load("!@pitboard.png"));
}

// Only the stored ids are cleared; hud_load_pictures sets them again.
void hud_forget_pictures() { tach_texture = shifter_texture = pitboard_texture = 0; }

void hud_lean_wedge_draw(float lean, float cx, float cy, float radius, float pixels) {
  const LeanWedge w = hud_lean_wedge(lean);
  const float span = w.end - w.start;
  // One segment for each 2π/62 of span, with at least one: a quarter turn gives 15.5, which rounds
  // up to 16.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(span) / (2 * PI / WEDGE_SEGMENTS))));
  const float red = w.red ? 1.0f : 0.0f;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(red, 0, 0, LEAN_ALPHA);
  glBegin(GL_TRIANGLE_STRIP);
  for (int k = 0; k <= segments; k++) {
    const float a = w.start + span * k / segments;
    const float sx = std::sin(a), sy = std::cos(a);  // clockwise from straight up
    // The strip's vertices alternate between the inner and outer rims, filling a band from
    // LEAN_INNER to 1 of the radius.
    glVertex3f(cx + sx * radius * LEAN_INNER, cy + sy * radius * LEAN_INNER, 0);
    glVertex3f(cx + sx * radius, cy + sy * radius, 0);
  }
  glEnd();
  // The width in pixels is radius times 1/160 times pixels per unit, so 12.5 units at 40 pixels
  // gives 3.1; it never drops below 1.
  glLineWidth(std::max(1.0f, radius * LEAN_LINE_WIDTH * pixels));
  glColor4f(1, 1, 1, LEAN_LINE_ALPHA);
  glBegin(GL_LINES);
  // Short ticks cross the rim at both horizontals, from 0.91 to 1.03 of the radius.
  for (const float side : {-1.0f, 1.0f}) {
    glVertex3f(cx + side * radius * LEAN_MARK_INNER, cy, 0);
    glVertex3f(cx + side * radius * LEAN_MARK_OUTER, cy, 0);
  }
  glEnd();
  // The light rim line follows the outer edge over the wedge's span.
  glBegin(GL_LINE_STRIP);
  for (int k = 0; k <= segments; k++) {
    const float a = w.start + span * k / segments;
    glVertex3f(cx + std::sin(a) * radius, cy + std::cos(a) * radius, 0);
  }
  glEnd();
  // Line width, colour and blending are left at 1, opaque white and off, whatever they were before
  // the call.
  glLineWidth(1);
  glColor4f(1, 1, 1, 1);
  glDisable(GL_BLEND);
}

void hud_map_mark_draw(const MapFrame& frame, float x, float z, MapMark mark) {
  struct Look {
    float r, g, b, a, half;  // half-size in map sides, at map_scale 1
  };
  // By MapMark: a bike, then a rider finished, leading, riding; the ghost faded, as in the scene,
  // the size of a bike's square.
  static constexpr Look LOOKS[] = {{0, 0, 0, 1, 1.0f / 64},
                                   {0.25f, 0.25f, 0.25f, 1, 1.0f / 128},
                                   {0, 1, 0, 1, 1.0f / 128},
                                   {1, 1, 1, 1, 1.0f / 128},
                                   {0.9f, 0.95f, 1, 0.6f, 1.0f / 64}};
  // LOOKS is indexed by MapMark, and the assert ties its length to MAP_MARK_GHOST + 1, so each new
  // mark needs an entry in enum order.
  static_assert(sizeof LOOKS / sizeof LOOKS[0] == MAP_MARK_GHOST + 1, "one look per mark");
  const Look& l = LOOKS[mark];
  float mx, my;
  map_point(frame, x, z, &mx, &my);
  // Dividing by scale keeps each mark's screen size fixed at any map_scale: a bike's half-size is
  // side/64/scale.
  const float half = frame.side * l.half / frame.scale;
  rect_fill(l.r, l.g, l.b, l.a, mx - half, my - half, mx + half, my + half);
}

void hud_rider(int slot) {
  const Edges e = hud_begin(HUD_LINES);
  // The tach, graph, pit board, lapping strip, replay name and lean wedge need a bike; the map and
  // the start caption are drawn without one.
  if (const Bike* bike = game.slot_bike[slot]) {
    const float tach_x1 = e.right - MARGIN, tach_y0 = e.bottom + MARGIN;
    // The graph sits left of the tach, with a 0.6-line gap.
    if (console_displays.suspension_graph) suspension_graph_draw(tach_x1 - TACH_SIZE - 0.6f, e.bottom);
    tach_draw(bike, tach_x1, tach_y0);
    pit_board_draw(slot, bike, e.left + MARGIN, e.bottom + MARGIN);
    lapping_draw(slot, e);
    if (game.slot_kind[slot] == SLOT_REPLAY && session.player_name[slot][0])
      text_centred_at(e.left, e.right, e.bottom + 2.6f, 1, 1, 1, 1, 1, session.player_name[slot]);
    // The lean wedge needs the setting at index 1 and a loaded height field, because lean_draw
    // samples the terrain normal.
    if (settings.setup.lean_indicator.index == 1 && track_terrain.grid_size) lean_draw(bike, e);
  }
  map_draw(slot, e);
  start_caption_draw(e);
  // Closes the frame that hud_begin opened.
  overlay_end();
}

int hud_tv(const TvView& view) {
  // With the leaderboard off, nothing is drawn and no rows are reported as covered.
  if (!view.leaderboard) return 0;
  const Edges e = hud_begin(HUD_LINES);
  // Moves the origin to the top-left edge and scales to ticker units, the units ticker_entry and
  // lap_box_draw use.
  glTranslatef(e.left, e.top, 0);
  glScalef(TICKER_UNIT, TICKER_UNIT, 1);
  const float width = (e.right - e.left) / TICKER_UNIT;
  static const RaceOrderEntry* list[SLOT_COUNT];
  const int count = ticker_list(list);
  const TickerPlace place = hud_ticker_place(game.game_clock, count);
  int index = place.first;
  // Entries are laid from the place's offset until the width is filled; index cycles through count
  // + 1 values, the extra one being the blank entry, so with 3 riders it runs 0, 1, 2, blank, 0.
  for (float x = place.offset; x < width; x += TICKER_ENTRY) {
    ticker_entry(x, index, index < count ? list[index] : nullptr, count > 0 ? list[0] : nullptr);
    index = (index + 1) % (count + 1);
  }
  lap_box_draw(width);
  overlay_end();
  // Strip and lap box, HUD lines, in overlay lines.
  const float covered = (TICKER_HEIGHT + LAP_BOX_GAP + LAP_BOX_HEIGHT) * TICKER_UNIT;
  // The covered height is converted from HUD lines to overlay lines and rounded up: (2.4 + 0.15 +
  // 1.4) × 0.65 = 2.57 HUD lines, and × 32 / 25 = 3.29, which gives 4.
  return static_cast<int>(std::ceil(covered / HUD_LINES * OVERLAY_LINES));
}

void hud_tv_player_name(int slot) {
  if (game.slot_kind[slot] != SLOT_REPLAY || !session.player_name[slot][0]) return;
  // Laid out on 30 lines, with the name 4 lines above the bottom edge.
  const Edges e = hud_begin(30);
  text_centred_at(e.left, e.right, e.bottom + 4, 1, 1, 1, 1, 1, session.player_name[slot]);
  overlay_end();
}

OverlayCursor hud_overlays(int slot, const RenderStats& frame, int first_row) {
  overlay_begin_plain(OVERLAY_LINES);
  // first_row, such as the value hud_tv returns, moves everything down that many overlay lines.
  glTranslatef(0, static_cast<float>(-first_row), 0);
  const int board_rows = results_board_draw(slot);
  // When the board is shown, the lines start beside it at row 0 rather than below it.
  OverlayCursor at{board_rows > 0 ? BOARD_WIDTH + 0.2f : 0, 0};
  char text[96];
  auto line = [&at](float r, float g, float b, const char* shown) {
    overlay_line({OVERLAY_LEFT + at.x, at.row}, r, g, b, shown);
    at.row++;
  };
  FramePacer& pacer = game.pacer;
  if (console_displays.fps) {
    // The figure comes from the longest frame advance, so 0.02 s gives 50; 0 is shown while no
    // advance has been recorded.
    snprintf(text, sizeof text, "FPS - %d", pacer.longest_advance > 0 ? static_cast<int>(1 / pacer.longest_advance) : 0);
    line(1, 1, 1, text);
    // Both extremes are reset whenever the FPS line is drawn, so each figure covers only the
    // frames since the previous one.
    pacer.longest_advance = 0;
    pacer.shortest_advance = 1.0;
  }
  if (console_displays.time) {
    const ClockTenths c = hud_clock_tenths(std::max(0.0, (sim_tick - race_start_tick) * SIM_STEP));
    snprintf(text, sizeof text, "Time - %d:%02d.%d ", c.minutes, c.seconds, c.tenths);
    line(1, 1, 1, text);
  }
  if (console_displays.ping && game.net.connected && game.net.in_race) {
    // The round trip, and how far the server tick estimate leads sim_tick, converted from ticks to
    // milliseconds.
    snprintf(text, sizeof text, "Ping - %dms (%dms offset)", static_cast<int>(net_client.own_round_trip * SIM_STEP * 1000),
             static_cast<int>((net_client.server_tick_estimate - sim_tick) * SIM_STEP * 1000));
    line(1, 1, 1, text);
  }
  const Bike* bike = game.slot_bike[slot];
  if (console_displays.speed && bike) {
    const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    // The magnitude of the frame's velocity in ft/s, converted to mph.
    snprintf(text, sizeof text, "Speed - %.2f", std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * MPH_PER_FT_S);
    line(1, 1, 1, text);
  }
  if (console_displays.render_stats) {
    // The maxima only grow while this display is on; hud_render_stats_reset clears them.
    hud_stats_maxima(stats_maxima, frame);
    for (const RenderStatRow& row : RENDER_STAT_ROWS) {
      snprintf(text, sizeof text, "%s - %d max=%d", row.label, frame.*row.count, stats_maxima.*row.count);
      line(1, 1, 1, text);
    }
  }
  if (controls_sit_dab_latched()) {
    line(1, 1, 0.4f, "Dabbing!");
  }
  overlay_end();
  // The returned row includes first_row, so callers can carry on drawing below it.
  at.row += first_row;
  return at;
}

void hud_render_stats_reset() { stats_maxima = RenderStats{}; }
