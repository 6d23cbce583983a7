// Drawing the ground: the clip windows follow the camera, one tile is painted per frame, and
// the split nodes are drawn front to back as triangle fans whose edge midpoints appear only
// where the neighbour is split, so the mesh has no cracks. Lit per pixel, each fan's tile
// brings its normal and specular textures to units 1 and 2 of the "terrain" program.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "render/gl_ext.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "track/terrain.h"

namespace {

// What one drawn node is textured with: the tile's textures and its corner and size in grid
// cells.
struct FanTexture {
  const TerrainTexture* tex;
  int x0, z0, cells;
};

struct DrawState {
  Terrain* t;
  TerrainRender* r;
  const TerrainTexture* bound;  // textures of the gathered triangles
  bool per_pixel;               // drawn with the "terrain" program
  int count;                    // triangles gathered
};

void flush(DrawState& d) {
  if (d.count == 0) return;
  if (d.per_pixel) {
    gl_ext.active_texture(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, d.bound->normal);
    gl_ext.active_texture(GL_TEXTURE2_ARB);
    glBindTexture(GL_TEXTURE_2D, d.bound->specular);
    gl_ext.active_texture(GL_TEXTURE0_ARB);
  }
  glBindTexture(GL_TEXTURE_2D, d.bound->texture);
  const float* v = d.r->batch.data();
  if (terrain_render_config.vertex_arrays) {
    glVertexPointer(3, GL_FLOAT, 5 * sizeof(float), v);
    glTexCoordPointer(2, GL_FLOAT, 5 * sizeof(float), v + 3);
    glDrawArrays(GL_TRIANGLES, 0, 3 * d.count);
  } else {
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < 3 * d.count; k++, v += 5) {
      glTexCoord2f(v[3], v[4]);
      glVertex3f(v[0], v[1], v[2]);
    }
    glEnd();
  }
  d.r->triangles += d.count;
  d.r->batches++;
  d.count = 0;
}

// The finest ready clip tile holding the node's cells, else its block.
FanTexture fan_texture(const TerrainRender* r, int n, int i, int j, int k) {
  const int size = 1 << (n + 1 - i);
  const int c0 = j * size, r0 = k * size;
  for (int level = std::max(r->lmin, n - i); level < TERRAIN_CLIP_LEVELS; level++) {
    if (!r->clip_used[level]) continue;
    const int tx = c0 >> (level + 1), tz = r0 >> (level + 1);
    const int* o = r->origin[level];
    if (tx < o[0] || tz < o[1] || tx >= o[0] + TERRAIN_CLIP_WINDOW || tz >= o[1] + TERRAIN_CLIP_WINDOW) continue;
    const TerrainTexture& tex = r->clip[level][(tz & 3) * TERRAIN_CLIP_WINDOW + (tx & 3)];
    if (!tex.ready || tex.tile_x != tx || tex.tile_z != tz) continue;
    return {&tex, tx << (level + 1), tz << (level + 1), 2 << level};
  }
  const int bx = std::min(c0 / r->block_cells, r->block_side - 1);
  const int bz = std::min(r0 / r->block_cells, r->block_side - 1);
  return {&r->blocks[static_cast<size_t>(bz * r->block_side + bx)], bx * r->block_cells, bz * r->block_cells,
          r->block_cells};
}

bool split_at(const TerrainRender* r, int i, int j, int k) {
  const int side = 1 << i;
  if (j < 0 || k < 0 || j >= side || k >= side) return true;  // outside the field: keep the midpoint
  return r->split[terrain_node_index(i, j, k)] != 0;
}

// The node's fan around its centre: rim points in an order that faces up, each triangle
// belonging to the quadrant of its first rim segment; split quadrants are left to their nodes.
void draw_fan_quadrant(DrawState& d, const FanTexture& f, int i, int j, int k, int quadrant, const bool mid[4]) {
  const Terrain* t = d.t;
  const int size = 1 << (t->level + 1 - i), half = size / 2;
  const int x0 = j * size, z0 = k * size;
  // Rim: 0 (x0,z0) 1 (x0,zm) 2 (x0,z1) 3 (xm,z1) 4 (x1,z1) 5 (x1,zm) 6 (x1,z0) 7 (xm,z0).
  static const int RIM[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}};
  // Quadrant (qx + 2 qz) owns rim segments starting at these points.
  static const int SEGMENTS[4][2] = {{7, 0}, {5, 6}, {1, 2}, {3, 4}};
  // Midpoints: rim 1 on the x0 edge (mid[0]), 3 on z1 (mid[1]), 5 on x1 (mid[2]), 7 on z0 (mid[3]).
  // Where a midpoint is left out, the triangle from the corner before it runs on to the next
  // corner; both quadrants along that edge are then unsplit (the neighbour is not split).
  for (int s = 0; s < 2; s++) {
    const int a = SEGMENTS[quadrant][s];
    if ((a & 1) == 1 && !mid[a / 2]) continue;
    int b = (a + 1) & 7;
    if ((b & 1) == 1 && !mid[b / 2]) b = (b + 1) & 7;
    if (d.count >= TERRAIN_BATCH_TRIANGLES) flush(d);
    float* v = &d.r->batch[static_cast<size_t>(d.count) * 15];
    const int cols[3] = {x0 + half, x0 + RIM[a][0] * half, x0 + RIM[b][0] * half};
    const int rows[3] = {z0 + half, z0 + RIM[a][1] * half, z0 + RIM[b][1] * half};
    for (int c = 0; c < 3; c++, v += 5) {
      v[0] = static_cast<float>(cols[c]) * t->spacing;
      v[1] = t->heights[static_cast<size_t>(rows[c]) * t->grid_size + cols[c]];
      v[2] = static_cast<float>(rows[c]) * t->spacing;
      v[3] = static_cast<float>(cols[c] - f.x0) / static_cast<float>(f.cells);
      v[4] = static_cast<float>(rows[c] - f.z0) / static_cast<float>(f.cells);
    }
    d.count++;
  }
}

void visit(DrawState& d, int i, int j, int k) {
  const Terrain* t = d.t;
  const TerrainRender* r = d.r;
  const int n = t->level;
  const int size = 1 << (n + 1 - i);
  // Behind the camera: the box corner furthest along the view lies behind the camera plane.
  const float s = t->spacing;
  const float cx = static_cast<float>((r->view_dir[0] >= 0 ? j + 1 : j) * size) * s - r->camera[0];
  const float cy = (r->view_dir[1] >= 0 ? t->max_height : t->min_height) - r->camera[1];
  const float cz = static_cast<float>((r->view_dir[2] >= 0 ? k + 1 : k) * size) * s - r->camera[2];
  if (cx * r->view_dir[0] + cy * r->view_dir[1] + cz * r->view_dir[2] < 0) return;

  // Children front to back: the one on the camera's side first, the opposite one last.
  const float mx = (2 * j + 1) * (size / 2) * s, mz = (2 * k + 1) * (size / 2) * s;
  const int fx = r->camera[0] >= mx ? 1 : 0, fz = r->camera[2] >= mz ? 1 : 0;
  const int order[4] = {fx + 2 * fz, (1 - fx) + 2 * fz, fx + 2 * (1 - fz), (1 - fx) + 2 * (1 - fz)};
  bool child_split[4] = {false, false, false, false};
  if (i < n)
    for (int q = 0; q < 4; q++) child_split[q] = r->split[terrain_node_index(i + 1, 2 * j + (q & 1), 2 * k + (q >> 1))] != 0;

  const bool mid[4] = {split_at(r, i, j - 1, k), split_at(r, i, j, k + 1), split_at(r, i, j + 1, k),
                       split_at(r, i, j, k - 1)};
  bool textured = false;
  FanTexture f{};
  for (int q : order) {
    if (child_split[q]) {
      visit(d, i + 1, 2 * j + (q & 1), 2 * k + (q >> 1));
      continue;
    }
    if (!textured) {
      f = fan_texture(r, n, i, j, k);
      textured = true;
    }
    if (f.tex != d.bound) {
      flush(d);
      d.bound = f.tex;
    }
    draw_fan_quadrant(d, f, i, j, k, q, mid);
  }
}

}  // namespace

void terrain_set_view(Terrain* t, const float camera[3], const float view_dir[3]) {
  TerrainRender* r = t->render;
  if (!r) return;
  std::copy(camera, camera + 3, r->camera);
  std::copy(view_dir, view_dir + 3, r->view_dir);
}

void terrain_textures_update(Terrain* t) {
  TerrainRender* r = t->render;
  if (!r) return;
  for (TerrainTexture& b : r->blocks) {
    if (b.dirty != -1) continue;
    const int index = static_cast<int>(&b - r->blocks.data());
    terrain_paint(t, -1, index % r->block_side, index / r->block_side, &b);
  }
  // The clip windows around the camera's cell; a slot keeps its texture as its tile leaves.
  const int n = t->level;
  const int last = t->grid_size - 2;
  r->centre[0] = std::clamp(static_cast<int>(std::floor(r->camera[0] / t->spacing)), -1, last + 1);
  r->centre[1] = std::clamp(static_cast<int>(std::floor(r->camera[2] / t->spacing)), -1, last + 1);
  for (int level = 0; level < TERRAIN_CLIP_LEVELS; level++) {
    if (!r->clip_used[level]) continue;
    for (int a = 0; a < 2; a++) r->origin[level][a] = terrain_clip_origin(r->centre[a], level, n);
    for (int z = r->origin[level][1]; z < r->origin[level][1] + TERRAIN_CLIP_WINDOW; z++)
      for (int x = r->origin[level][0]; x < r->origin[level][0] + TERRAIN_CLIP_WINDOW; x++) {
        TerrainTexture& tex = r->clip[level][(z & 3) * TERRAIN_CLIP_WINDOW + (x & 3)];
        if (tex.tile_x == x && tex.tile_z == z) continue;
        tex.tile_x = x, tex.tile_z = z;
        tex.ready = false;
        tex.dirty = 0;
      }
  }
  // One tile: the first not ready from the coarsest level, else the oldest dirty one.
  for (int level = TERRAIN_CLIP_LEVELS - 1; level >= 0; level--) {
    if (!r->clip_used[level]) continue;
    for (TerrainTexture& tex : r->clip[level])
      if (!tex.ready) {
        terrain_paint(t, level, tex.tile_x, tex.tile_z, &tex);
        return;
      }
  }
  TerrainTexture* oldest = nullptr;
  int oldest_level = -1, oldest_x = 0, oldest_z = 0;
  auto consider = [&](TerrainTexture& tex, int level, int x, int z) {
    if (tex.dirty <= 0 || (oldest && tex.dirty >= oldest->dirty)) return;
    oldest = &tex, oldest_level = level, oldest_x = x, oldest_z = z;
  };
  for (int level = TERRAIN_CLIP_LEVELS - 1; level >= 0; level--)
    if (r->clip_used[level])
      for (TerrainTexture& tex : r->clip[level]) consider(tex, level, tex.tile_x, tex.tile_z);
  for (size_t b = 0; b < r->blocks.size(); b++)
    consider(r->blocks[b], -1, static_cast<int>(b) % r->block_side, static_cast<int>(b) / r->block_side);
  if (oldest) terrain_paint(t, oldest_level, oldest_x, oldest_z, oldest);
}

void terrain_draw(Terrain* t) {
  TerrainRender* r = t->render;
  if (!r) return;
  TerrainView view{};
  std::copy(r->camera, r->camera + 3, view.camera);
  view.lmin = r->lmin;
  for (int level = 0; level < TERRAIN_CLIP_LEVELS; level++) {
    view.origin[level][0] = r->clip_used[level] ? r->origin[level][0] : 0;
    view.origin[level][1] = r->clip_used[level] ? r->origin[level][1] : 0;
  }
  // Windows of unused levels force nothing.
  TerrainView forced = view;
  forced.lmin = TERRAIN_CLIP_LEVELS;
  for (int level = 0; level < TERRAIN_CLIP_LEVELS; level++)
    if (r->clip_used[level]) forced.lmin = std::min(forced.lmin, level);
  terrain_split_nodes(r->lod, t, forced, &r->split);

  r->triangles = 0;
  r->batches = 0;
  glColor4f(1, 1, 1, 1);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_BLEND);
  if (terrain_render_config.vertex_arrays) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  // Per pixel, the ground takes the light's colours as they are (a white material), as the
  // baked shading does.
  const bool per_pixel = r->per_pixel && glIsEnabled(GL_TEXTURE_2D);
  const int program_before = shader_current();
  if (per_pixel) {
    static const GLfloat WHITE[4] = {1, 1, 1, 1};
    glPushAttrib(GL_LIGHTING_BIT);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, WHITE);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, WHITE);
    shader_use(SHADER_TERRAIN);
  }
  DrawState d{t, r, nullptr, per_pixel, 0};
  if (!r->split.empty() && r->split[0]) visit(d, 0, 0, 0);
  flush(d);
  if (per_pixel) {
    shader_use(program_before);
    for (GLenum unit : {GL_TEXTURE2_ARB, GL_TEXTURE1_ARB}) {
      gl_ext.active_texture(unit);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl_ext.active_texture(GL_TEXTURE0_ARB);
    glPopAttrib();
  }
  if (terrain_render_config.vertex_arrays) {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  r->frame_stamp = r->frame_stamp == 0x7fffffff ? 1 : r->frame_stamp + 1;
}

bool terrain_textures_settled(const Terrain* t) {
  const TerrainRender* r = t->render;
  if (!r) return true;
  for (const TerrainTexture& b : r->blocks)
    if (b.dirty != 0) return false;
  for (int level = 0; level < TERRAIN_CLIP_LEVELS; level++)
    if (r->clip_used[level])
      for (const TerrainTexture& tex : r->clip[level])
        if (!tex.ready || tex.dirty != 0) return false;
  for (uint8_t d : r->low_dirty)
    if (d) return false;
  return true;
}

void terrain_render_update(Terrain* t, int reshade) {
  TerrainRender* r = t->render;
  if (!r) return;
  terrain_errors_update(&r->lod, t, terrain_render_config.tolerance, TERRAIN_ERRORS_FRAME_BUDGET);
  static int frames = 0;
  if (++frames > reshade) {
    frames = 0;
    terrain_low_detail_update(t, 1);
  }
}
