// Checkpoints, billboards, statues and decals edited on the map.
#include "editor/object_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "editor/editor.h"
#include "editor/panel.h"
#include "race/timing.h"
#include "track/objects.h"
#include "track/terrain.h"

namespace {

constexpr float PI = 3.14159265358979f;

float distance2(float ax, float az, float bx, float bz) { return (ax - bx) * (ax - bx) + (az - bz) * (az - bz); }

// Within r/2 of the pointer, the reach of every handle.
bool near(float x, float z, float px, float pz) {
  float half = editor_pick_size() / 2;
  return distance2(x, z, px, pz) < half * half;
}

bool within(float x, float z, float px, float pz, float reach) { return distance2(x, z, px, pz) < reach * reach; }

void mark_changed() { editor.terrain->changed = TERRAIN_CHANGED_ALL; }

// An angle brought into -pi .. pi.
float wrap_angle(float theta) {
  // A heading is taken as a fraction of a full turn, and the fraction's whole part is dropped. For
  // example, theta = 4 gives v ≈ 1.137, which becomes 0.137 and maps to about -2.283 (4 - 2π).
  // Theta = π maps to -π.
  float v = (theta + PI) / (2 * PI);
  return (v - std::floor(v)) * 2 * PI - PI;
}

template <typename T>
bool valid(int i, const std::vector<T>& list) {
  // The sign test comes first: a negative index cast to size_t becomes a huge value.
  return i >= 0 && size_t(i) < list.size();
}

// ---- Checkpoints ----

bool valid_checkpoint(int c) { return c >= 0 && c < timing.checkpoint_count; }

// The handle lies one radius from the centre along (dx, dz). For example, radius 5 and direction
// (3, 4) put it at (px + 3, pz + 4). A zero direction leaves it on the centre.
void second_handle(const Checkpoint& c, float* x, float* z) {
  float length = std::sqrt(c.dx * c.dx + c.dz * c.dz);
  *x = c.px + (length > 0 ? c.radius * c.dx / length : 0);
  *z = c.pz + (length > 0 ? c.radius * c.dz / length : 0);
}

// ---- Billboards ----

int billboard_count() { return int(track_objects.billboards.size()); }

// The first billboard after the selected one (cyclically) within reach of a point, -1 = none.
int billboard_near(float x, float z, float reach) {
  int n = billboard_count();
  if (n == 0) return -1;
  // When nothing is selected (-1), the search starts at index 0. An index past the end is pulled
  // back to the last billboard.
  int start = std::clamp(editor.billboard, -1, n - 1);
  for (int k = 1; k <= n; k++) {
    // Starting one past the selection makes the selected billboard the last one tried. With n = 3
    // and selection 1, the order is 2, 0, 1, so repeated clicks cycle through overlapping
    // billboards.
    int i = ((start + k) % n + n) % n;
    const Billboard& b = track_objects.billboards[size_t(i)];
    if (within(b.x, b.z, x, z, reach)) return i;
  }
  return -1;
}

// A copy of the selected billboard at a point, which becomes the one laid last.
void billboard_lay(float x, float z) {
  // Callers check that editor.billboard is valid first. The source is copied by value, not
  // referenced, so its fields can still be read after billboard_add changes the vector.
  Billboard source = track_objects.billboards[size_t(editor.billboard)];
  mark_changed();
  int32_t index = billboard_add(x, source.height_offset, z, source.height, source.aspect, source.texture_name.c_str());
  Billboard& b = track_objects.billboards[size_t(index)];
  // billboard_add takes no colour, so the source's r, g and b are copied onto the new entry
  // afterwards.
  b.r = source.r;
  b.g = source.g;
  b.b = source.b;
  // billboard_drag measures its spacing from the billboard recorded here.
  editor.placed = index;
}

// ---- Statues ----

auto& statues() { return track_objects.statues; }

void statue_handle(const Statue& s, float* x, float* z) {
  // The turn handle sits four pick sizes behind the statue, opposite (sin yaw, cos yaw).
  // statue_drag's atan2(s.x - x, s.z - z) aims the yaw from the pointer toward the statue, so the
  // handle stays under the pointer.
  float r = editor_pick_size();
  *x = s.x - 4 * r * std::sin(s.yaw);
  *z = s.z - 4 * r * std::cos(s.yaw);
}

void rebuild_statue_buckets() { statue_buckets_build(editor.terrain->extent); }

// A new yaw from a heading, keeping the statue's yaw code: camera-facing statues keep theirs,
// and those standing upright whatever the ground stay below -2 pi.
void statue_turn(Statue& s, float theta) {
  // Theta is in -π .. π, so subtracting 4π puts an upright statue's yaw in -5π .. -3π, which stays
  // below -2π. For example, θ = π gives -3π.
  if (s.yaw >= STATUE_FACING_YAW) return;
  s.yaw = s.yaw > -2 * PI ? theta : theta - 4 * PI;
}

// ---- Decals ----

auto& decals() { return track_objects.decals; }

bool alike(const Decal& a, const Decal& b) { return a.texture == b.texture && a.texture_name == b.texture_name; }

// Searches consider this decal: with "Hide different" only those alike with the selected one.
bool considered(int i) {
  // With "Hide different" off, or with no valid selection, every decal takes part in searches.
  if (panel_choice(W_HIDE_DIFFERENT) == 0 || !valid(editor.decal, decals())) return true;
  return alike(decals()[size_t(i)], decals()[size_t(editor.decal)]);
}

// This is the same handle rule as for statues, but it uses the cached sine and cosine.
void decal_handle(const Decal& d, float* x, float* z) {
  float r = editor_pick_size();
  *x = d.x - 4 * r * d.sin_angle;
  *z = d.z - 4 * r * d.cos_angle;
}

// Every change of angle must go through here, so that sin_angle and cos_angle, which the handles
// and offsets read, stay in step with it.
void set_angle(Decal& d, float angle) {
  d.angle = wrap_angle(angle);
  d.sin_angle = std::sin(d.angle);
  d.cos_angle = std::cos(d.angle);
}

// The ground texture under a decal must be drawn again (it is taken out or put in).
void mark_decal(const Decal& d) {
  const Terrain* t = editor.terrain;
  // The footprint is taken as a square of half-width size × max(1, aspect).
  float reach = d.size * std::max(1.0f, d.aspect);
  // Floor and ceil widen the square to whole grid cells. For example, spacing 2, x = 5 and reach
  // 1.5 give columns floor(3.5/2) = 1 to ceil(6.5/2) = 4.
  int col0 = int(std::floor((d.x - reach) / t->spacing)), col1 = int(std::ceil((d.x + reach) / t->spacing));
  int row0 = int(std::floor((d.z - reach) / t->spacing)), row1 = int(std::ceil((d.z + reach) / t->spacing));
  int last = t->grid_size - 1;
  // The indices are clamped into the grid so that decals near or beyond the edge mark only
  // existing cells.
  terrain_mark_region(editor.terrain, std::clamp(col0, 0, last), std::clamp(row0, 0, last), std::clamp(col1, 0, last),
                      std::clamp(row1, 0, last));
}

void rebuild_decal_buckets() { decal_buckets_build(editor.terrain->extent); }

// Moves, turns and scales the group about the selected decal's old centre o.
void group_transform(float k, float turn, float move_x, float move_z, float ox, float oz) {
  mark_changed();
  float c = std::cos(turn), s = std::sin(turn);
  // Only the indices listed in decal_group move; the caller has already moved the selected decal
  // itself. Indices that are no longer in the list are skipped.
  for (int32_t i : editor.decal_group) {
    if (!valid(i, decals())) continue;
    Decal& d = decals()[size_t(i)];
    // The old footprint is marked before the move and the new one after it, so both areas are
    // redrawn.
    mark_decal(d);
    float vx = d.x - ox, vz = d.z - oz;
    // A turn by `turn` moves the direction (sin a, cos a) to (sin (a + turn), cos (a + turn)).
    float rx = vx * c + vz * s, rz = vz * c - vx * s;
    d.x = ox + rx * k + move_x;
    d.z = oz + rz * k + move_z;
    set_angle(d, d.angle + turn);
    mark_decal(d);
  }
  // The buckets are rebuilt once, after all members have moved.
  rebuild_decal_buckets();
}

// The product (rand & 0x7fff) × 32769 is at most 32767 × 32769 = 2^30 - 1. Scaling by 2^-30
// therefore gives a value in [0, 1), and the result lies in [-π, π).
float random_angle() { return float(std::rand() & 0x7fff) * 32769.0f * std::ldexp(1.0f, -30) * 2 * PI - PI; }

// The index a new decal takes in the drawing order, from "Level".
int insertion_index(int c) {
  const auto& list = decals();
  int n = int(list.size());
  switch (panel_choice(W_LEVEL)) {
    case LEVEL_TOP: return n;
    case LEVEL_BOTTOM: return 0;
    case LEVEL_UNDER_CURRENT: {
      int i = 0;
      while (c - 1 - i >= 0 && alike(list[size_t(c - 1 - i)], list[size_t(c)])) i++;
      return c - i;
    }
    default: {
      // LEVEL_OVER_CURRENT and any other choice land here. The result is the first index after the
      // alike run that follows c; for example, c = 5 with decal 6 alike and decal 7 not gives 7.
      int i = c + 1;
      while (i < n && alike(list[size_t(i)], list[size_t(c)])) i++;
      return i;
    }
  }
}

// Lays a copy of the selected decal at (x, z); with `from_key` the position was found by the
// 'd' key (one spacing from the selected decal) rather than by the pointer.
void decal_lay(float x, float z, bool from_key) {
  // The new decal is a by-value copy of the selection. The reference sel is read only before the
  // insert below, which may move the vector's storage.
  Decal d = decals()[size_t(editor.decal)];
  const Decal& sel = decals()[size_t(editor.decal)];
  float spacing = float(panel_value(W_DECAL_SPACING)) * sel.size;
  float angle = sel.angle;
  switch (panel_choice(W_ORIENTATION)) {
    case ORIENT_COPY: break;
    case ORIENT_RANDOM: angle = random_angle(); break;
    // The resulting (sin, cos) points from the new decal back toward the selected one.
    case ORIENT_FLOW: angle = std::atan2(-(x - sel.x), -(z - sel.z)); break;
    case ORIENT_FLOW2: {
      // Point r lies half a spacing from the selected decal, opposite its (sin, cos).
      float rx = sel.x - sel.sin_angle * spacing / 2, rz = sel.z - sel.cos_angle * spacing / 2;
      angle = std::atan2(-(x - rx), -(z - rz));
      float fx = -std::sin(angle), fz = -std::cos(angle);  // the new facing
      if (from_key) {
        // A position from the 'd' key is put on the ray from r toward the requested point, half a
        // spacing from r.
        x = rx + fx * spacing / 2;
        z = rz + fz * spacing / 2;
      } else {
        // A position from the pointer is pulled back half a spacing toward r, so the pointer marks
        // the decal's leading edge.
        x -= fx * spacing / 2;
        z -= fz * spacing / 2;
      }
      break;
    }
    case ORIENT_UPHILL: {
      Vec3f n = terrain_normal_at(editor.terrain, x, z);
      float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      float nx = n.x / length, nz = n.z / length;
      // The direction follows the horizontal part of the unit normal. Below a squared length of
      // 2^-10 (a horizontal length of 1/32) the ground counts as flat, and a random angle is used
      // instead.
      angle = nx * nx + nz * nz >= std::ldexp(1.0f, -10) ? std::atan2(nx, nz) : random_angle();
      break;
    }
  }
  d.x = x;
  d.z = z;
  set_angle(d, angle);
  int at = insertion_index(editor.decal);
  // The insert shifts every decal at or after `at` up by one, so stored group and selection
  // indices move with them.
  for (int32_t& i : editor.decal_group)
    if (i >= at) i++;
  if (editor.decal >= at) editor.decal++;
  decals().insert(decals().begin() + at, d);
  rebuild_decal_buckets();
  mark_decal(d);
  // The new decal becomes the selection, so the next lay continues the chain from it.
  editor.decal = at;
  mark_changed();
}

}  // namespace

// ---- Checkpoints ----

void checkpoint_press() {
  float x, z;
  editor_pointer_world(&x, &z);
  // A hit on a gate's area later selects the gate without starting a drag.
  editor.drag = 0;
  for (int i = 0; i < timing.checkpoint_count; i++) {
    const Checkpoint& c = timing.checkpoints[i];
    float hx, hz;
    second_handle(c, &hx, &hz);
    // Handles on every gate are tried before any gate area. When both of a gate's handles are
    // near, its centre wins.
    if (near(c.px, c.pz, x, z) || near(hx, hz, x, z)) {
      editor.checkpoint = i;
      editor.drag = near(c.px, c.pz, x, z) ? 1 : 2;
      return;
    }
  }
  for (int i = 0; i < timing.checkpoint_count; i++) {
    const Checkpoint& c = timing.checkpoints[i];
    // The gate's area is the half-disc within its radius on the side that (dx, dz) points to: the
    // dot product must be positive.
    if (within(c.px, c.pz, x, z, c.radius) && (x - c.px) * c.dx + (z - c.pz) * c.dz > 0) {
      editor.checkpoint = i;
      return;
    }
  }
  editor.checkpoint = -1;
}

void checkpoint_drag() {
  if (!valid_checkpoint(editor.checkpoint) || editor.drag == 0 || editor.terrain->height_lock) return;
  Checkpoint& c = timing.checkpoints[editor.checkpoint];
  float x, z;
  editor_pointer_world(&x, &z);
  if (editor.drag == 1) {
    // The vertical components are set to 0.
    c.px = x, c.py = 0, c.pz = z;
  } else {
    c.dx = x - c.px, c.dy = 0, c.dz = z - c.pz;
    // The radius takes the length of the new direction, so second_handle lands exactly on the
    // pointer.
    c.radius = std::sqrt(c.dx * c.dx + c.dz * c.dz);
  }
  mark_changed();
}

void checkpoint_switch_point(bool set) {
  int c = editor.checkpoint;
  if (!valid_checkpoint(c)) return;
  mark_changed();
  int counted_before = 0;
  // An entry below LAP_ENTRY_UNCOUNTED is counted. The same gate marked uncounted is stored as c +
  // LAP_ENTRY_UNCOUNTED, across the first_count entries followed by the normal_count entries.
  for (int i = 0; i < timing.first_count + timing.normal_count; i++) counted_before += timing.lap_list[i] < LAP_ENTRY_UNCOUNTED;
  // Setting turns the gate's uncounted entries into counted ones, and clearing does the reverse.
  // Other gates' entries are untouched.
  int32_t from = set ? c + LAP_ENTRY_UNCOUNTED : c, to = set ? c : c + LAP_ENTRY_UNCOUNTED;
  for (int i = 0; i < timing.first_count + timing.normal_count; i++)
    if (timing.lap_list[i] == from) timing.lap_list[i] = to;
  // The counts of counted entries follow; the lists themselves stay as the editor left them,
  // even when a lap is left without a counted entry (the reader would drop the checkpoints).
  timing.first_lines = timing.normal_lines = 0;
  for (int i = 0; i < timing.first_count + timing.normal_count; i++)
    if (timing.lap_list[i] < LAP_ENTRY_UNCOUNTED) ++(i < timing.first_count ? timing.first_lines : timing.normal_lines);
  // Timing is present only when there are gates and each of the two lists keeps at least one
  // counted entry.
  timing.present = timing.checkpoint_count > 0 && timing.first_lines > 0 && timing.normal_lines > 0;
  // The racing lines' statistics are kept per counted gate, so lines taught before no longer fit.
  if (timing.first_lines + timing.normal_lines != counted_before) {
    editor.status_kept = false;
    editor_set_status("Counted gates changed: racing lines must be taught again");
    editor.status_kept = true;
  }
}

const char* checkpoint_switch_text() {
  int c = editor.checkpoint, plain = 0, uncounted = 0;
  for (int i = 0; i < timing.first_count + timing.normal_count; i++) {
    // Both spellings of the gate are counted, so the text can report a gate used in both forms as
    // mixed.
    plain += timing.lap_list[i] == c;
    uncounted += timing.lap_list[i] == c + LAP_ENTRY_UNCOUNTED;
  }
  if (plain && uncounted) return "Switch Point: Mixed";
  if (uncounted) return "Switch Point: No";
  if (plain) return "Switch Point: Yes";
  return "Gate not referenced";
}

// ---- Billboards ----

void billboard_press() {
  float x, z;
  editor_pointer_world(&x, &z);
  // The pick half-size is used as the reach, so the pointer has to be on a billboard to select it.
  int hit = billboard_near(x, z, editor_pick_size() / 2);
  if (hit >= 0) {
    editor.billboard = hit;
    panel[W_BILLBOARD_HEIGHT].number.value = track_objects.billboards[size_t(hit)].height_offset;
    // Clearing placed stops billboard_drag from laying copies after a press that only selected a
    // billboard.
    editor.placed = -1;
    return;
  }
  // A press on empty ground lays a copy of the selection, if there is one.
  if (valid(editor.billboard, track_objects.billboards)) billboard_lay(x, z);
}

void billboard_drag() {
  if (!valid(editor.billboard, track_objects.billboards) || !valid(editor.placed, track_objects.billboards)) return;
  const Billboard& last = track_objects.billboards[size_t(editor.placed)];
  float x, z;
  editor_pointer_world(&x, &z);
  // For example, a slider of 1.5 with height 4 and aspect 0.5 gives a spacing of 3.
  float spacing = float(panel_value(W_BILLBOARD_SPACING)) * last.height * last.aspect;
  if (within(last.x, last.z, x, z, spacing)) return;
  // A copy is laid only when the pointer is farther than one spacing from the last laid billboard
  // and from every other billboard.
  if (billboard_near(x, z, spacing) >= 0) return;
  billboard_lay(x, z);
}

void billboard_delete() {
  float x, z;
  editor_pointer_world(&x, &z);
  int hit = billboard_near(x, z, editor_pick_size() / 2);
  // Billboards below first_track_billboard cannot be deleted here.
  if (hit < 0 || hit < track_objects.first_track_billboard) return;
  track_objects.billboards.erase(track_objects.billboards.begin() + hit);
  if (editor.placed == hit) editor.placed = -1;
  else if (editor.placed > hit) editor.placed--;
  if (editor.billboard > hit) editor.billboard--;
  // A deleted selection leaves editor.billboard on the billboard that moved into its place. An
  // emptied list leaves -1.
  editor.billboard = std::min(editor.billboard, billboard_count() - 1);
  mark_changed();
}

void billboard_height_changed() {
  if (!valid(editor.billboard, track_objects.billboards)) return;
  Billboard& b = track_objects.billboards[size_t(editor.billboard)];
  b.height_offset = float(panel_value(W_BILLBOARD_HEIGHT));
  // The height is taken again from the ground under the billboard, plus the new offset.
  b.y = terrain_height_at(editor.terrain, b.x, b.z) + b.height_offset;
  mark_changed();
}

// ---- Statues ----

void statue_press() {
  float x, z;
  editor_pointer_world(&x, &z);
  editor.drag = 0;
  // Centres on all statues are tried before any turn handle.
  for (size_t i = 0; i < statues().size(); i++) {
    if (near(statues()[i].x, statues()[i].z, x, z)) {
      editor.statue = int(i);
      editor.drag = 1;
      return;
    }
  }
  for (size_t i = 0; i < statues().size(); i++) {
    float hx, hz;
    statue_handle(statues()[i], &hx, &hz);
    if (near(hx, hz, x, z)) {
      editor.statue = int(i);
      editor.drag = 2;
      return;
    }
  }
  // A miss deselects the statue and leaves drag at 0, so statue_drag does nothing.
  editor.statue = -1;
}

void statue_drag() {
  if (!valid(editor.statue, statues()) || editor.terrain->height_lock || editor.drag == 0) return;
  Statue& s = statues()[size_t(editor.statue)];
  float x, z;
  editor_pointer_world(&x, &z);
  if (editor.drag == 1) {
    s.x = x;
    s.z = z;
    statue_place(s);
    mark_changed();
    // Only moving changes where a statue is bucketed; turning it leaves the buckets alone.
    rebuild_statue_buckets();
  } else {
    statue_turn(s, wrap_angle(std::atan2(s.x - x, s.z - z)));
    statue_place(s);
    mark_changed();
  }
}

void statue_delete() {
  if (editor.terrain->height_lock) return;
  float x, z;
  editor_pointer_world(&x, &z);
  // Statues below first_track_statue are kept; a negative value counts as 0. Only the first statue
  // hit is removed.
  for (size_t i = size_t(std::max(track_objects.first_track_statue, 0)); i < statues().size(); i++) {
    if (!near(statues()[i].x, statues()[i].z, x, z)) continue;
    statue_remove(int32_t(i));
    if (editor.statue > int(i)) editor.statue--;
    else if (editor.statue == int(i)) editor.statue = -1;
    rebuild_statue_buckets();
    mark_changed();
    return;
  }
}

void statue_duplicate() {
  if (!valid(editor.statue, statues()) || editor.terrain->height_lock) return;
  Statue source = statues()[size_t(editor.statue)];
  float x, z;
  editor_pointer_world(&x, &z);
  // The copy keeps the yaw, height offset and names, and stands at the pointer. The selection does
  // not change.
  statue_add(x, source.height_offset, z, source.yaw, source.model_name.c_str(), source.texture_name.c_str(),
             source.shape_name.c_str());
  rebuild_statue_buckets();
  mark_changed();
}

void statue_interpolate() {
  int first = editor.statue, count = int(statues().size());
  // At least three statues must run from the selection to the end of the list, since only the
  // inner ones move.
  if (editor.terrain->height_lock || first < 0 || first > count - 3) return;
  const Statue& s = statues()[size_t(first)];
  for (int i = first + 1; i < count; i++) {
    const Statue& other = statues()[size_t(i)];
    if (other.model_name != s.model_name || other.texture_name != s.texture_name) {
      editor_set_status("Bad match for interpolate!");
      return;
    }
  }
  const Statue& last = statues()[size_t(count - 1)];
  float x0 = s.x, z0 = s.z, x1 = last.x, z1 = last.z;
  for (int i = first + 1; i < count - 1; i++) {
    // Inner statues are spaced evenly between the first and last. For example, first = 2 and count
    // = 6 give f = 1/3 and 2/3 for statues 3 and 4.
    float f = float(i - first) / float(count - 1 - first);
    Statue& m = statues()[size_t(i)];
    m.x = x0 + f * (x1 - x0);
    m.z = z0 + f * (z1 - z0);
    statue_place(m);
    mark_changed();
  }
  rebuild_statue_buckets();
}

// The selected statue goes to the profile point of the selected gradient nearest to its own
// distance along the line, standing on the line and facing along it.
void statue_snap_to_gradient() {
  const Gradient* g = gradient_selected();
  if (!g || g->points.empty() || !valid(editor.statue, statues()) || editor.terrain->height_lock) return;
  float length = gradient_length(*g);
  if (length <= 0) return;
  // (ux, uz) is the unit direction of the line from (x0, z0) to (x1, z1).
  float ux = (g->x1 - g->x0) / length, uz = (g->z1 - g->z0) / length;
  Statue& s = statues()[size_t(editor.statue)];
  float along = (s.x - g->x0) * ux + (s.z - g->z0) * uz;
  float best = g->points[0].position;
  // On ties the earlier profile point is kept.
  for (const GradientPoint& p : g->points)
    if (std::fabs(p.position - along) < std::fabs(best - along)) best = p.position;
  s.x = g->x0 + best * ux;
  s.z = g->z0 + best * uz;
  // The yaw's (sin, cos) is the reverse of the line direction, which puts the turn handle down the
  // line toward (x1, z1).
  statue_turn(s, std::atan2(-ux, -uz));
  statue_place(s);
  rebuild_statue_buckets();
  mark_changed();
}

// ---- Decals ----

void decal_press() {
  // Without a decal list the decal tools do nothing.
  if (!track_objects.decal_list) return;
  float x, z;
  editor_pointer_world(&x, &z);
  auto select = [](int i, int drag) {
    // The group belongs to its selection, so picking another decal empties it.
    if (i != editor.decal) editor.decal_group.clear();
    editor.decal = i;
    editor.drag = drag;
  };
  for (size_t i = 0; i < decals().size(); i++) {
    if (considered(int(i)) && near(decals()[i].x, decals()[i].z, x, z)) return select(int(i), 1);
  }
  for (size_t i = 0; i < decals().size(); i++) {
    float hx, hz;
    decal_handle(decals()[i], &hx, &hz);
    if (considered(int(i)) && near(hx, hz, x, z)) return select(int(i), 2);
  }
  // A miss keeps the selection but sets drag to 0, which makes decal_drag lay copies.
  editor.drag = 0;
}

void decal_drag() {
  if (!track_objects.decal_list || !valid(editor.decal, decals())) return;
  Decal& d = decals()[size_t(editor.decal)];
  float x, z;
  editor_pointer_world(&x, &z);
  // The old centre is kept so that group_transform moves the group about it.
  float ox = d.x, oz = d.z;
  if (editor.drag == 1) {
    // Moves smaller than 0.001 on both axes are ignored, which avoids marking the terrain without
    // any change.
    if (std::fabs(x - d.x) < 0.001f && std::fabs(z - d.z) < 0.001f) return;
    mark_decal(d);
    d.x = x;
    d.z = z;
    mark_decal(d);
    group_transform(1, 0, x - ox, z - oz, ox, oz);
  } else if (editor.drag == 2) {
    // The angle points from the pointer toward the decal, so the handle follows the pointer.
    float theta = std::atan2(d.x - x, d.z - z);
    if (std::fabs(theta - d.angle) < 0.001f) return;
    float turn = theta - d.angle;
    mark_decal(d);
    set_angle(d, theta);
    mark_decal(d);
    group_transform(1, turn, 0, 0, ox, oz);
  } else {
    // Any other drag value lays copies, once the pointer is more than one spacing from the
    // selection.
    float spacing = float(panel_value(W_DECAL_SPACING)) * d.size;
    if (!(distance2(x, z, d.x, d.z) > spacing * spacing)) return;
    if (panel_choice(W_ORIENTATION) == ORIENT_FLOW2) {
      float rx = d.x - d.sin_angle * spacing / 2, rz = d.z - d.cos_angle * spacing / 2;
      if (!(distance2(x, z, rx, rz) > spacing * spacing)) return;
    }
    decal_lay(x, z, false);
  }
}

void decal_delete(bool whole_brush) {
  if (!track_objects.decal_list) return;
  float x, z;
  editor_pointer_world(&x, &z);
  // With the whole brush, every decal within the brush's outer radius goes.
  float reach = whole_brush ? editor_outer_radius() : editor_pick_size() / 2;
  bool selected_gone = false;
  Decal selected = valid(editor.decal, decals()) ? decals()[size_t(editor.decal)] : Decal{};
  // Walking from the end means an erase never shifts an index still to be visited.
  for (int i = int(decals().size()) - 1; i >= 0; i--) {
    const Decal& d = decals()[size_t(i)];
    if (!considered(i) || !within(d.x, d.z, x, z, reach)) continue;
    auto& group = editor.decal_group;
    // Group indices past the erased one drop by one, to match the shortened list.
    group.erase(std::remove(group.begin(), group.end(), i), group.end());
    for (int32_t& g : group)
      if (g > i) g--;
    mark_decal(d);
    decals().erase(decals().begin() + i);
    if (editor.decal == i) selected_gone = true;
    else if (editor.decal > i) editor.decal--;
    mark_changed();
  }
  if (selected_gone) {
    editor.decal_group.clear();
    editor.decal = -1;
    // When the selection was erased, the highest-indexed remaining decal alike with it is
    // selected, and the group is emptied.
    for (int i = int(decals().size()) - 1; i >= 0 && editor.decal < 0; i--)
      if (alike(decals()[size_t(i)], selected)) editor.decal = i;
  }
  rebuild_decal_buckets();
}

void decal_duplicate() {
  if (!track_objects.decal_list || !valid(editor.decal, decals())) return;
  const Decal& sel = decals()[size_t(editor.decal)];
  float x, z;
  editor_pointer_world(&x, &z);
  float dx = x - sel.x, dz = z - sel.z, length = std::sqrt(dx * dx + dz * dz);
  // A pointer exactly on the selection's centre gives no direction, so nothing is laid.
  if (length <= 0) return;
  float spacing = float(panel_value(W_DECAL_SPACING)) * sel.size;
  // The copy goes exactly one spacing from the selection toward the pointer. For example, a slider
  // of 2 with size 0.5 puts it 1 unit away.
  decal_lay(sel.x + spacing * dx / length, sel.z + spacing * dz / length, true);
}

void decal_group_toggle(bool add_only) {
  if (!track_objects.decal_list || !valid(editor.decal, decals())) return;
  float x, z;
  editor_pointer_world(&x, &z);
  // Adding uses at least the brush's outer radius; toggling uses only the pick half-size.
  float reach = add_only ? std::max(editor_outer_radius(), editor_pick_size() / 2) : editor_pick_size() / 2;
  auto& group = editor.decal_group;
  for (size_t i = 0; i < decals().size(); i++) {
    if (int(i) == editor.decal || !considered(int(i))) continue;
    float hx, hz;
    decal_handle(decals()[i], &hx, &hz);
    // A decal is reached through either its centre or its turn handle.
    if (!within(decals()[i].x, decals()[i].z, x, z, reach) && !within(hx, hz, x, z, reach)) continue;
    auto found = std::find(group.begin(), group.end(), int32_t(i));
    // Adding never removes a member; otherwise a member that is hit again leaves the group.
    if (found == group.end()) group.push_back(int32_t(i));
    else if (!add_only) group.erase(found);
  }
}

void decal_group_scale(float factor) {
  if (!track_objects.decal_list || !valid(editor.decal, decals())) return;
  const Decal& d = decals()[size_t(editor.decal)];
  // Group members' offsets from the selected centre are scaled by factor. group_transform leaves
  // the decals' sizes and the selected decal unchanged.
  group_transform(factor, 0, 0, 0, d.x, d.z);
}
