// The ground's textures: the clipmap tiles and blocks with their placeholders, the low-detail
// shading textures, the marking of changed ground, and the painting of a tile from the ground
// tiles, decals and shading in each method.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/console.h"
#include "common/loading.h"
#include "platform/vant.h"
#include "render/gl_caps.h"
#include "render/gl_ext.h"
#include "render/render_stats.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "render/textures.h"
#include "track/objects.h"
#include "track/terrain.h"

TerrainRenderConfig terrain_render_config;

namespace {

// Low-detail textures: grid points 384 i - 64 ... of column i, at most 512 a side.
constexpr int LOW_STEP = 384;
constexpr int LOW_BORDER = 64;
constexpr int LOW_SIZE_MAX = 512;
// Decal quads wider than this are cut into pieces where the driver needs it (grid units).
constexpr float DECAL_PIECE_MAX = 256;

GLuint framebuffer = 0;
bool split_large_decals = false;
bool renderer_checked = false;

int pow2_at_least(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

int mip_levels(int size) {
  int levels = 1;
  while (size > 1) size >>= 1, levels++;
  return levels;
}

int low_size(const Terrain* t, int i) {
  return std::min(LOW_SIZE_MAX, pow2_at_least((t->grid_size - 1) - LOW_STEP * i + 2 * LOW_BORDER));
}

void texture_params(bool mipmaps) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Box-filters level 0 (size x size RGB at the buffer's start) down to 1 x 1, each level after
// the previous one in the same buffer.
void build_mips(uint8_t* texels, int size) {
  uint8_t* src = texels;
  for (int s = size; s > 1; s /= 2) {
    uint8_t* dst = src + static_cast<size_t>(s) * s * 3;
    const int h = s / 2;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < h; x++)
        for (int c = 0; c < 3; c++) {
          const uint8_t* a = src + ((2 * y) * s + 2 * x) * 3 + c;
          const int sum = a[0] + a[3] + a[s * 3] + a[s * 3 + 3];
          dst[(y * h + x) * 3 + c] = static_cast<uint8_t>((sum + 2) / 4);
        }
    src = dst;
  }
}

// Uploads level 0 and, with mipmaps, every smaller level from the buffer.
void upload_levels(const uint8_t* texels, int size, bool mipmaps) {
  const uint8_t* p = texels;
  for (int level = 0, s = size; s >= 1; level++, s /= 2) {
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, s, s, GL_RGB, GL_UNSIGNED_BYTE, p);
    if (!mipmaps) break;
    p += static_cast<size_t>(s) * s * 3;
  }
}

// A tile texture with every level allocated and a checker of `cell` texels in two colours.
GLuint make_placeholder(TerrainRender* r, int cell, const uint8_t light[3], const uint8_t dark[3]) {
  const int size = r->tile_size;
  const bool mipmaps = terrain_render_config.mipmaps;
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  texture_params(mipmaps);
  // The copying method leaves the smaller levels to the driver.
  if (mipmaps && r->method == TERRAIN_COPY) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  cell = std::max(cell, 1);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      const uint8_t* v = ((x / cell + y / cell) & 1) ? dark : light;
      std::memcpy(&r->texels[(static_cast<size_t>(y) * size + x) * 3], v, 3);
    }
  if (mipmaps) build_mips(r->texels.data(), size);
  const uint8_t* p = r->texels.data();
  for (int level = 0, s = size; s >= 1; level++, s /= 2) {
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, s, s, 0, GL_RGB, GL_UNSIGNED_BYTE, p);
    if (!mipmaps) break;
    p += static_cast<size_t>(s) * s * 3;
  }
  return id;
}

// Ground dug below its loaded height darkens: damp dirt turned over in a rut, by this much per
// ft of depth, down to at most the floor below. Raised ground (a heap, a hill the editor
// builds) keeps its shading.
constexpr float DISTURBED_DARKENING = 0.45f;
constexpr float DISTURBED_FLOOR = 0.6f;

// The sample index of a grid point, clamped to the field.
size_t point_at(const Terrain* t, int col, int row) {
  col = std::clamp(col, 0, t->grid_size - 1);
  row = std::clamp(row, 0, t->grid_size - 1);
  return static_cast<size_t>(row) * t->grid_size + col;
}

// What the ground's light is multiplied by at sample k: below 1 where the wheels dug.
float dug_factor(const Terrain* t, size_t k) {
  const float dug = std::max(t->base_heights[k] - t->heights[k], 0.0f);
  return std::max(1 - dug * DISTURBED_DARKENING, DISTURBED_FLOOR);
}

// Shading of a grid point, clamped to the field, in half scale, darkened where the wheels dug.
void shading_at(const Terrain* t, int col, int row, float out[3]) {
  const size_t k = point_at(t, col, row);
  const float factor = dug_factor(t, k);
  for (int c = 0; c < 3; c++) out[c] = t->shading[k * 3 + c] * factor;
}

// Composes low-detail texture (i, j) and uploads it (creating it the first time): the shading,
// or per pixel the normal map with the rut darkening in alpha.
void low_detail_compose(Terrain* t, TerrainRender* r, int i, int j) {
  const int w = r->low_width[static_cast<size_t>(i)], h = r->low_width[static_cast<size_t>(j)];
  const int depth = r->per_pixel ? 4 : 3;
  const GLenum format = r->per_pixel ? GL_RGBA : GL_RGB;
  uint8_t* out = r->texels.data();
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const int col = LOW_STEP * i - LOW_BORDER + x, row = LOW_STEP * j - LOW_BORDER + y;
      uint8_t* o = out + (static_cast<size_t>(y) * w + x) * depth;
      if (r->per_pixel) {
        const size_t k = point_at(t, col, row);
        std::memcpy(o, t->normal_map + 3 * k, 3);
        o[3] = static_cast<uint8_t>(dug_factor(t, k) * 255 + 0.5f);
        continue;
      }
      float shade[3];
      shading_at(t, col, row, shade);
      for (int c = 0; c < 3; c++) o[c] = static_cast<uint8_t>(shade[c] + 0.5f);
    }
  GLuint& id = r->low_textures[static_cast<size_t>(j * r->low_side + i)];
  if (!id) {
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    texture_params(false);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, out);
  } else {
    glBindTexture(GL_TEXTURE_2D, id);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, out);
  }
}

// Grid cells a side of level L's tiles; level -1 is a block.
int tile_cells(const TerrainRender* r, int level) { return level < 0 ? r->block_cells : 2 << level; }

// Marks with the frame stamp, where clean, every tile and block overlapping grid cells
// [c0, c1] x [r0, r1].
void stamp_region(TerrainRender* r, int c0, int r0, int c1, int r1) {
  auto stamp = [r](TerrainTexture& tex) {
    if (tex.dirty == 0) tex.dirty = r->frame_stamp;
  };
  for (int z = r0 / r->block_cells; z <= r1 / r->block_cells && z < r->block_side; z++)
    for (int x = c0 / r->block_cells; x <= c1 / r->block_cells && x < r->block_side; x++)
      stamp(r->blocks[static_cast<size_t>(z * r->block_side + x)]);
  for (int level = 0; level < TERRAIN_CLIP_LEVELS; level++) {
    if (!r->clip_used[level]) continue;
    const int cells = 2 << level;
    for (TerrainTexture& tex : r->clip[level]) {
      if (tex.tile_x < 0) continue;
      const int x0 = tex.tile_x * cells, z0 = tex.tile_z * cells;
      if (x0 <= c1 && x0 + cells >= c0 && z0 <= r1 && z0 + cells >= r0) stamp(tex);
    }
  }
}

// The pixels of mip level m of an image (the finest level's size halved m times), clamped to
// its smallest level; w and h receive that level's size.
const uint8_t* mip_level_pixels(const SoftImage* image, int m, int& w, int& h) {
  m = std::min(m, mip_levels(std::max(image->width, image->height)) - 1);
  const uint8_t* p = image->pixels.data();
  w = image->width, h = image->height;
  for (int level = 0; level < m; level++) {
    p += static_cast<size_t>(w) * h * image->depth;
    w = std::max(w / 2, 1), h = std::max(h / 2, 1);
  }
  return p;
}

// The four texels (x0, y0) .. (x1, y1) of a w-wide level with d bytes a texel, blended by
// (au, av), into channels [0, channels): a grey image gives its one channel to each.
void bilinear(const uint8_t* p, int w, int d, int x0, int y0, int x1, int y1, float au, float av, int channels,
              float* out) {
  for (int c = 0; c < channels; c++) {
    const int cc = d >= 3 ? c : 0;
    const float top = p[(y0 * w + x0) * d + cc] * (1 - au) + p[(y0 * w + x1) * d + cc] * au;
    const float bottom = p[(y1 * w + x0) * d + cc] * (1 - au) + p[(y1 * w + x1) * d + cc] * au;
    out[c] = top * (1 - av) + bottom * av;
  }
}

// Method 1: one texel of a ground tile image, bilinear at (u, v) in texels of mip level m,
// wrapping (one full copy of the image per tile-map cell).
void sample_image(const SoftImage* image, int m, float u, float v, float out[3]) {
  int w, h;
  const uint8_t* p = mip_level_pixels(image, m, w, h);
  u -= 0.5f, v -= 0.5f;
  const float fu = std::floor(u), fv = std::floor(v);
  const int x0 = ((static_cast<int>(fu) % w) + w) % w, y0 = ((static_cast<int>(fv) % h) + h) % h;
  bilinear(p, w, image->depth, x0, y0, (x0 + 1) % w, (y0 + 1) % h, u - fu, v - fv, 3, out);
}

// Method 1: a decal image's colour and alpha, bilinear at (u, v) in texels of mip level m,
// clamped at its edges; an image without alpha counts as opaque.
void sample_decal(const SoftImage* image, int m, float u, float v, float out[4]) {
  int w, h;
  const uint8_t* p = mip_level_pixels(image, m, w, h);
  u = std::clamp(u - 0.5f, 0.0f, static_cast<float>(w - 1));
  v = std::clamp(v - 0.5f, 0.0f, static_cast<float>(h - 1));
  const int x0 = static_cast<int>(u), y0 = static_cast<int>(v);
  const int d = image->depth;
  bilinear(p, w, d, x0, y0, std::min(x0 + 1, w - 1), std::min(y0 + 1, h - 1), u - x0, v - y0, d < 4 ? 3 : 4, out);
  if (d < 4) out[3] = 255;
}

// Decals over one tile being painted on the CPU, found once per tile.
constexpr int PAINT_DECALS_MAX = 64;
struct PaintDecal {
  const SoftImage* image;
  float cx, cz;                 // centre, grid units
  float ux, uz, vx, vz;         // the decal's width and length axes
  float half_w, half_l;         // grid units
  int mip;
};

// A smooth value noise over grid units (about one lattice point per 2 ft), -1 .. 1, that makes
// the edges between kinds of ground wander instead of following the tile map's squares.
float edge_noise(float x, float z) {
  auto lattice = [](int i, int j) {
    uint32_t h = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u;
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    return static_cast<float>(h & 0xffff) / 32767.5f - 1;
  };
  const float fx = std::floor(x), fz = std::floor(z);
  float ax = x - fx, az = z - fz;
  ax = ax * ax * (3 - 2 * ax), az = az * az * (3 - 2 * az);
  const int i = static_cast<int>(fx), j = static_cast<int>(fz);
  const float top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * ax;
  const float bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * ax;
  return top + (bottom - top) * az;
}

// How far across the middle between two cells the ground of the next one reaches: a blend over
// about half a cell, pushed about by the noise.
float edge_weight(float f, float noise) { return std::clamp((f - 0.5f) * 2.5f + 0.5f + 0.6f * noise, 0.0f, 1.0f); }

// Method 1: the tile composed on the CPU from the tile images and the shading, every mip
// level uploaded. Where kinds of ground meet, the four nearest cells blend along a wandering
// edge, so dirt and grass do not meet in the tile map's squares.
void paint_software(Terrain* t, TerrainRender* r, int x0, int z0, int cells, GLuint texture) {
  terrain_refresh_lighting(t);
  const int size = r->tile_size;
  const SoftImage* images[GROUND_TILE_MAX] = {};
  const float texels_per_cell = 2.0f * size / cells;  // texels per tile-map cell
  const int tiles_side = 1 << t->level;
  const float step = static_cast<float>(cells) / size;
  uint8_t* out = r->texels.data();
  auto kind_at = [t, tiles_side](int a, int b) {
    a = std::clamp(a, 0, tiles_side - 1), b = std::clamp(b, 0, tiles_side - 1);
    return static_cast<int>(t->tilemap[static_cast<size_t>(b) * tiles_side + a]);
  };
  // One kind's colour at a point: the same place of every copy, so neighbouring cells join.
  auto sample_kind = [&](int kind, float u, float v, float colour[3]) {
    if (!images[kind]) images[kind] = soft_image_load(t->tiles[kind].texture_name);
    const SoftImage* image = images[kind];
    if (!image) {
      colour[0] = colour[1] = colour[2] = 128;
      return;
    }
    const int full = std::max(image->width, image->height);
    int m = 0;
    while ((full >> (m + 1)) >= texels_per_cell && (full >> m) > 1) m++;
    const float mw = static_cast<float>(std::max(image->width >> m, 1));
    const float mh = static_cast<float>(std::max(image->height >> m, 1));
    sample_image(image, m, u * mw, v * mh, colour);
  };
  // The decals reaching into the tile.
  PaintDecal decals[PAINT_DECALS_MAX];
  int decal_count = 0;
  if (!terrain_render_config.decals_hidden)
    for (const Decal& d : track_objects.decals) {
      const float half_w = d.size * 0.5f / t->spacing, half_l = d.size * d.aspect * 0.5f / t->spacing;
      const float cx = d.x / t->spacing, cz = d.z / t->spacing, reach = half_w + half_l;
      if (cx + reach < x0 || cx - reach > x0 + cells || cz + reach < z0 || cz - reach > z0 + cells) continue;
      const SoftImage* image = soft_image_load(d.texture_name.c_str());
      if (!image || decal_count == PAINT_DECALS_MAX || !(half_w > 0) || !(half_l > 0)) continue;
      // The mip level whose texels are about as large as the tile's.
      const float texels = std::max(2 * half_w, 2 * half_l) / step;
      int mip = 0;
      while ((std::max(image->width, image->height) >> (mip + 1)) >= texels && mip < 12) mip++;
      render_stats.decals++;
      decals[decal_count++] = {image, cx, cz, d.cos_angle, -d.sin_angle, d.sin_angle, d.cos_angle, half_w, half_l, mip};
    }
  for (int y = 0; y < size; y++) {
    const float gz = z0 + (y + 0.5f) * step;
    const float cv = gz / 2 - 0.5f;  // in cells, from the first cell's centre
    const int b0 = static_cast<int>(std::floor(cv));
    const float v = gz / 2 - std::floor(gz / 2);
    for (int x = 0; x < size; x++) {
      const float gx = x0 + (x + 0.5f) * step;
      const float cu = gx / 2 - 0.5f;
      const int a0 = static_cast<int>(std::floor(cu));
      const float u = gx / 2 - std::floor(gx / 2);
      const int k00 = kind_at(a0, b0), k10 = kind_at(a0 + 1, b0), k01 = kind_at(a0, b0 + 1), k11 = kind_at(a0 + 1, b0 + 1);
      float colour[3];
      if (k00 == k10 && k00 == k01 && k00 == k11) {
        sample_kind(k00, u, v, colour);
      } else {
        const float wu = edge_weight(cu - a0, edge_noise(gx * 0.5f, gz * 0.5f));
        const float wv = edge_weight(cv - b0, edge_noise(gx * 0.5f + 17.3f, gz * 0.5f + 5.1f));
        const int kinds[4] = {k00, k10, k01, k11};
        const float weights[4] = {(1 - wu) * (1 - wv), wu * (1 - wv), (1 - wu) * wv, wu * wv};
        colour[0] = colour[1] = colour[2] = 0;
        for (int q = 0; q < 4; q++) {
          if (weights[q] <= 0) continue;
          float c[3];
          sample_kind(kinds[q], u, v, c);
          for (int k = 0; k < 3; k++) colour[k] += weights[q] * c[k];
        }
      }
      for (int k = 0; k < decal_count; k++) {
        const PaintDecal& d = decals[k];
        const float wx = gx - d.cx, wz = gz - d.cz;
        const float u = (wx * d.ux + wz * d.uz) / (2 * d.half_w) + 0.5f;
        const float v = (wx * d.vx + wz * d.vz) / (2 * d.half_l) + 0.5f;
        if (u < 0 || u > 1 || v < 0 || v > 1) continue;
        float c[4];
        const int mw = std::max(d.image->width >> d.mip, 1), mh = std::max(d.image->height >> d.mip, 1);
        sample_decal(d.image, d.mip, u * static_cast<float>(mw), v * static_cast<float>(mh), c);
        const float a = c[3] / 255;
        for (int q = 0; q < 3; q++) colour[q] += (c[q] - colour[q]) * a;
      }
      // Shading, bilinear between the grid points, in half scale.
      const float fx = std::floor(gx), fz = std::floor(gz);
      const float ax = gx - fx, az = gz - fz;
      const int cx = static_cast<int>(fx), cz = static_cast<int>(fz);
      float s00[3], s10[3], s01[3], s11[3];
      shading_at(t, cx, cz, s00);
      shading_at(t, cx + 1, cz, s10);
      shading_at(t, cx, cz + 1, s01);
      shading_at(t, cx + 1, cz + 1, s11);
      uint8_t* o = out + (static_cast<size_t>(y) * size + x) * 3;
      for (int c = 0; c < 3; c++) {
        const float shade = (s00[c] * (1 - ax) + s10[c] * ax) * (1 - az) + (s01[c] * (1 - ax) + s11[c] * ax) * az;
        o[c] = static_cast<uint8_t>(std::min(colour[c] * shade / 128.0f, 255.0f));
      }
    }
  }
  const bool mipmaps = terrain_render_config.mipmaps;
  if (mipmaps) build_mips(out, size);
  glBindTexture(GL_TEXTURE_2D, texture);
  upload_levels(out, size, mipmaps);
}

// One decal quad in grid units, cut into pieces where large quads must be split.
void draw_decal(const Decal& d, float spacing) {
  const float half_w = d.size * 0.5f / spacing, half_l = d.size * d.aspect * 0.5f / spacing;
  const float cx = d.x / spacing, cz = d.z / spacing;
  // Width along the decal's x axis, length along its z axis, turned by its angle.
  const float ux = d.cos_angle, uz = -d.sin_angle, vx = d.sin_angle, vz = d.cos_angle;
  int pieces = 1;
  if (split_large_decals)
    while (2 * std::max(half_w, half_l) / static_cast<float>(pieces) > DECAL_PIECE_MAX) pieces *= 2;
  glBegin(GL_QUADS);
  for (int b = 0; b < pieces; b++)
    for (int a = 0; a < pieces; a++) {
      const float s[4] = {static_cast<float>(a) / pieces, static_cast<float>(a + 1) / pieces,
                          static_cast<float>(a + 1) / pieces, static_cast<float>(a) / pieces};
      const float tt[4] = {static_cast<float>(b) / pieces, static_cast<float>(b) / pieces,
                           static_cast<float>(b + 1) / pieces, static_cast<float>(b + 1) / pieces};
      for (int k = 0; k < 4; k++) {
        const float lx = (2 * s[k] - 1) * half_w, lz = (2 * tt[k] - 1) * half_l;
        glTexCoord2f(s[k], tt[k]);
        glVertex2f(cx + lx * ux + lz * vx, cz + lx * uz + lz * vz);
      }
    }
  glEnd();
}

// Methods 2 and 3: one copy of its ground tile's texture per tile-map cell, then a fringe of
// each cell next to another kind of ground over its neighbours, in grid units.
void paint_ground_tiles(const Terrain* t, int x0, int z0, int cells) {
  // One full copy of its ground tile's texture per tile-map cell, a kind at a time.
  const int tiles_side = 1 << t->level;
  const int a0 = x0 / 2, b0 = z0 / 2, c = std::max(cells / 2, 1);
  for (int kind = 0; kind < std::max(t->tile_count, 1); kind++) {
    bool bound = false;
    for (int b = b0; b < b0 + c && b < tiles_side; b++)
      for (int a = a0; a < a0 + c && a < tiles_side; a++) {
        if (t->tilemap[static_cast<size_t>(b) * tiles_side + a] != kind) continue;
        if (!bound) {
          glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->tiles[kind].texture));
          glBegin(GL_QUADS);
          bound = true;
        }
        const float x = 2.0f * a, z = 2.0f * b;
        glTexCoord2f(0, 0), glVertex2f(x, z);
        glTexCoord2f(1, 0), glVertex2f(x + 2, z);
        glTexCoord2f(1, 1), glVertex2f(x + 2, z + 2);
        glTexCoord2f(0, 1), glVertex2f(x, z + 2);
      }
    if (bound) glEnd();
  }

  // Soft edges: a cell next to another kind of ground lays a fringe of its own over its
  // neighbours, fading from half at the shared edge to nothing a fifth of a cell beyond, and
  // the neighbours do the same into it: the blend the CPU painting makes, without its wander.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glShadeModel(GL_SMOOTH);
  static const float EDGE_AT[6] = {-0.4f, 0, 0.4f, 1.6f, 2, 2.4f};  // grid units from the cell's corner
  static const float EDGE_WEIGHT[6] = {0, 0.5f, 1, 1, 0.5f, 0};
  auto kind_at = [t, tiles_side](int a, int b) {
    a = std::clamp(a, 0, tiles_side - 1), b = std::clamp(b, 0, tiles_side - 1);
    return static_cast<int>(t->tilemap[static_cast<size_t>(b) * tiles_side + a]);
  };
  for (int kind = 0; kind < std::max(t->tile_count, 1); kind++) {
    bool bound = false;
    for (int b = std::max(b0 - 1, 0); b <= b0 + c && b < tiles_side; b++)
      for (int a = std::max(a0 - 1, 0); a <= a0 + c && a < tiles_side; a++) {
        if (kind_at(a, b) != kind) continue;
        bool edge = false;
        for (int db = -1; db <= 1; db++)
          for (int da = -1; da <= 1; da++) edge = edge || kind_at(a + da, b + db) != kind;
        if (!edge) continue;
        if (!bound) {
          glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->tiles[kind].texture));
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
          glBegin(GL_QUADS);
          bound = true;
        }
        for (int j = 0; j < 5; j++)
          for (int i = 0; i < 5; i++) {
            if (i != 0 && i != 4 && j != 0 && j != 4) continue;  // the cell itself is drawn
            static const int CORNERS[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& k : CORNERS) {
              const float px = EDGE_AT[i + k[0]], pz = EDGE_AT[j + k[1]];
              glColor4f(1, 1, 1, EDGE_WEIGHT[i + k[0]] * EDGE_WEIGHT[j + k[1]]);
              glTexCoord2f(px / 2, pz / 2);
              glVertex2f(2.0f * a + px, 2.0f * b + pz);
            }
          }
      }
    if (bound) glEnd();
  }
  glColor4f(1, 1, 1, 1);
}

// Which of a decal's textures a pass lays.
enum DecalLayer { DECAL_COLOUR, DECAL_NORMAL, DECAL_SPECULAR };

// Methods 2 and 3: the decals over the region with the current blending, each with its
// texture of the layer (decals without one are left out).
void paint_decals(const Terrain* t, int x0, int z0, int cells, DecalLayer layer) {
  if (terrain_render_config.decals_hidden) return;
  for (const Decal& d : track_objects.decals) {
    const int texture = layer == DECAL_COLOUR ? d.texture : layer == DECAL_NORMAL ? d.normal_texture : d.spec_texture;
    if (!texture) continue;
    const float reach = d.size * std::max(1.0f, d.aspect) / t->spacing;
    const float cx = d.x / t->spacing, cz = d.z / t->spacing;
    if (cx + reach < x0 || cx - reach > x0 + cells || cz + reach < z0 || cz - reach > z0 + cells) continue;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    draw_decal(d, t->spacing);
    if (layer == DECAL_COLOUR) render_stats.decals++;
  }
}

// Methods 2 and 3: where grid point (x, z) of the tile at (x0, z0) lies in its low-detail
// texture: the texture and the scale and offset that map grid units to its coordinates.
struct LowDetailMap {
  GLuint texture;
  float scale_s, scale_t, offset_s, offset_t;  // s = (x + offset_s) * scale_s
};

LowDetailMap low_detail_map(const TerrainRender* r, int x0, int z0) {
  const int li = std::min(x0 / LOW_STEP, r->low_side - 1), lj = std::min(z0 / LOW_STEP, r->low_side - 1);
  const float w = static_cast<float>(r->low_width[static_cast<size_t>(li)]);
  const float h = static_cast<float>(r->low_width[static_cast<size_t>(lj)]);
  return {r->low_textures[static_cast<size_t>(lj * r->low_side + li)], 1 / w, 1 / h,
          static_cast<float>(LOW_BORDER - LOW_STEP * li) + 0.5f, static_cast<float>(LOW_BORDER - LOW_STEP * lj) + 0.5f};
}

// The tile's low-detail texture drawn over the whole tile with the current blending.
void paint_low_detail(const TerrainRender* r, int x0, int z0, int cells) {
  const LowDetailMap m = low_detail_map(r, x0, z0);
  glBindTexture(GL_TEXTURE_2D, m.texture);
  const float x1 = static_cast<float>(x0 + cells), z1 = static_cast<float>(z0 + cells);
  const float xs[4] = {static_cast<float>(x0), x1, x1, static_cast<float>(x0)};
  const float zs[4] = {static_cast<float>(z0), static_cast<float>(z0), z1, z1};
  glBegin(GL_QUADS);
  for (int k = 0; k < 4; k++) {
    glTexCoord2f((xs[k] + m.offset_s) * m.scale_s, (zs[k] + m.offset_t) * m.scale_t);
    glVertex2f(xs[k], zs[k]);
  }
  glEnd();
}

// Method 3: the next pass draws into the texture; false, with the console line, when the
// framebuffer object cannot take it.
bool paint_target(const TerrainRender* r, GLuint texture) {
  if (r->method != TERRAIN_FRAMEBUFFER) return true;
  gl_ext.framebuffer_texture_2d(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
  const GLenum status = gl_ext.check_framebuffer_status(GL_FRAMEBUFFER_EXT);
  if (status == GL_FRAMEBUFFER_COMPLETE_EXT) return true;
  console_printf("Framebuffer error %x", status);
  return false;
}

// Method 2: what the pass drew into the frame buffer is copied into the texture.
void paint_take(const TerrainRender* r, GLuint texture) {
  if (r->method != TERRAIN_COPY) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, r->tile_size, r->tile_size);
}

// Per pixel, the normal pass: the ground's normal map, then each decal's normal carried into
// the frame of the ground under it by the "terrain_normals" program (base: the low-detail
// normal map on unit 1, reached through texture matrix 1).
void paint_normals(const Terrain* t, const TerrainRender* r, int x0, int z0, int cells) {
  glDisable(GL_BLEND);
  paint_low_detail(r, x0, z0, cells);
  const LowDetailMap m = low_detail_map(r, x0, z0);
  gl_ext.active_texture(GL_TEXTURE1_ARB);
  glBindTexture(GL_TEXTURE_2D, m.texture);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glScalef(m.scale_s, m.scale_t, 1);
  glTranslatef(m.offset_s, m.offset_t, 0);
  gl_ext.active_texture(GL_TEXTURE0_ARB);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  shader_use(SHADER_TERRAIN_NORMALS);
  paint_decals(t, x0, z0, cells, DECAL_NORMAL);
  shader_use(SHADER_FIXED);
  gl_ext.active_texture(GL_TEXTURE1_ARB);
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_ext.active_texture(GL_TEXTURE0_ARB);
  glMatrixMode(GL_MODELVIEW);
}

// Per pixel, the specular pass: no shine (strength 0, the largest exponent) under the decals'
// specular textures.
void paint_specular(const Terrain* t, int x0, int z0, int cells) {
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glColor4f(0, 1, 1, 1);
  glBegin(GL_QUADS);
  glVertex2f(x0, z0), glVertex2f(x0 + cells, z0), glVertex2f(x0 + cells, z0 + cells), glVertex2f(x0, z0 + cells);
  glEnd();
  glColor4f(1, 1, 1, 1);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  paint_decals(t, x0, z0, cells, DECAL_SPECULAR);
}

// Methods 2 and 3: the tile drawn with GL into the frame buffer and copied, or straight into
// the framebuffer object: the colour, and per pixel its normal and specular textures.
bool paint_hardware(Terrain* t, TerrainRender* r, int x0, int z0, int cells, const TerrainTexture& tex) {
  const int size = r->tile_size;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (r->method == TERRAIN_FRAMEBUFFER) gl_ext.bind_framebuffer(GL_FRAMEBUFFER_EXT, framebuffer);
  glViewport(0, 0, size, size);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(x0, x0 + cells, z0, z0 + cells, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_FOG_BIT);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FOG);
  glDisable(GL_LIGHTING);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1, 1, 1, 1);

  bool ok = paint_target(r, tex.texture);
  if (ok) {
    paint_ground_tiles(t, x0, z0, cells);
    // The decals over the region, blended by their alpha.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    paint_decals(t, x0, z0, cells, DECAL_COLOUR);
    if (r->per_pixel) {
      // The light comes per pixel; only the ruts darken the colour (the texture's alpha).
      glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
    } else {
      // The shading: twice the half-scale shading times the colour.
      glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    }
    paint_low_detail(r, x0, z0, cells);
    paint_take(r, tex.texture);
  }
  if (ok && r->per_pixel) {
    ok = paint_target(r, tex.normal);
    if (ok) {
      paint_normals(t, r, x0, z0, cells);
      paint_take(r, tex.normal);
      ok = paint_target(r, tex.specular);
    }
    if (ok) {
      paint_specular(t, x0, z0, cells);
      paint_take(r, tex.specular);
    }
  }
  if (r->method == TERRAIN_FRAMEBUFFER) {
    gl_ext.bind_framebuffer(GL_FRAMEBUFFER_EXT, 0);
    if (ok && terrain_render_config.mipmaps)
      for (GLuint id : {tex.texture, tex.normal, tex.specular}) {
        if (!id) continue;
        glBindTexture(GL_TEXTURE_2D, id);
        gl_ext.generate_mipmap(GL_TEXTURE_2D);
      }
  }
  glPopAttrib();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  return ok;
}

void delete_texture(unsigned* id) {
  if (*id) glDeleteTextures(1, id);
  *id = 0;
}

}  // namespace

int terrain_render_setup(int choice) {
  static const int METHODS[] = {TERRAIN_SOFTWARE, TERRAIN_COPY, TERRAIN_FRAMEBUFFER, TERRAIN_COPY, TERRAIN_FRAMEBUFFER};
  if (choice < 0 || choice > 4) {
    console_print("Something went wrong setting up terrain texture rendering!");
    terrain_render_config.method = TERRAIN_SOFTWARE;
    return TERRAIN_SOFTWARE;
  }
  int method = METHODS[choice];
  if (method == TERRAIN_FRAMEBUFFER) {
    if (framebuffer == 0 && gl_caps.has_fbo && gl_ext.gen_framebuffers) gl_ext.gen_framebuffers(1, &framebuffer);
    if (framebuffer == 0) method = TERRAIN_SOFTWARE;
  }
  if (method == TERRAIN_COPY && gl_caps.has_generate_mipmap == false) {
    // The copy leaves only level 0; without automatic mipmaps the tiles have none.
    terrain_render_config.mipmaps = false;
  }
  static const char* const LINES[] = {"", "Terrain texture rendering with TexSubImage",
                                      "Terrain texture rendering with CopyTexSubImage",
                                      "Terrain texture rendering with framebuffer objects"};
  console_print(LINES[method]);
  terrain_render_config.method = method;
  if (method != TERRAIN_FRAMEBUFFER && framebuffer) terrain_render_shutdown();
  return method;
}

void terrain_render_shutdown() {
  if (framebuffer && gl_ext.delete_framebuffers) gl_ext.delete_framebuffers(1, &framebuffer);
  framebuffer = 0;
}

void terrain_render_install() {
  // The terrain keeps a normal map for the ground's programs when they are in use.
  const TerrainRenderHooks hooks = {terrain_shaders, terrain_render_create, terrain_render_mark_region,
                                    terrain_render_free};
  terrain_set_render_hooks(&hooks);
}

bool terrain_render_create(Terrain* t) {
  auto* r = new TerrainRender;
  const TerrainRenderConfig& config = terrain_render_config;
  r->method = t->render_method >= TERRAIN_SOFTWARE && t->render_method <= TERRAIN_FRAMEBUFFER ? t->render_method
                                                                                          : TERRAIN_SOFTWARE;
  if (r->method == TERRAIN_FRAMEBUFFER && !framebuffer) r->method = TERRAIN_SOFTWARE;
  r->per_pixel = t->use_normal_map && t->normal_map && r->method != TERRAIN_SOFTWARE &&
                 shader_program(SHADER_TERRAIN) && shader_program(SHADER_TERRAIN_NORMALS) && gl_ext.active_texture;
  r->tile_size = pow2_at_least(std::max(config.tile_size, 4));
  if (r->method != TERRAIN_FRAMEBUFFER) r->tile_size = std::min(r->tile_size, TERRAIN_TILE_SIZE_MAX_CPU);
  r->lmin = std::clamp(config.lmin, 0, 10);
  terrain_lod_init(&r->lod, t);
  terrain_errors_update(&r->lod, t, config.tolerance, TERRAIN_ERRORS_UNLIMITED);
  r->batch.assign(static_cast<size_t>(TERRAIN_BATCH_TRIANGLES) * 3 * 5, 0);
  r->split.assign(terrain_node_count(t->level), 0);
  const size_t tile_bytes = static_cast<size_t>(r->tile_size) * r->tile_size * 3 * 4 / 3 + 3;
  r->texels.assign(std::max(tile_bytes, static_cast<size_t>(LOW_SIZE_MAX) * LOW_SIZE_MAX * 4), 0);

  r->block_cells = terrain_block_cells(t->level);
  r->block_side = (t->grid_size - 1) / r->block_cells;
  r->blocks.resize(static_cast<size_t>(r->block_side) * r->block_side);
  // Until painted: flat ground without shine.
  static const uint8_t FLAT[3] = {128, 255, 128}, DULL[3] = {0, 255, 255};
  auto per_pixel_placeholders = [r](TerrainTexture& tex) {
    if (!r->per_pixel) return;
    tex.normal = make_placeholder(r, 1, FLAT, FLAT);
    tex.specular = make_placeholder(r, 1, DULL, DULL);
  };
  static const uint8_t GREY[3] = {48, 48, 48}, BLACK[3] = {0, 0, 0};
  for (TerrainTexture& b : r->blocks) {
    b.texture = make_placeholder(r, 16, GREY, BLACK);
    per_pixel_placeholders(b);
    b.dirty = -1;
  }
  for (int level = 0; level < TERRAIN_CLIP_LEVELS; level++) {
    r->clip_used[level] = level >= r->lmin && terrain_clip_level_fits(level, t->level);
    if (!r->clip_used[level]) continue;
    const uint8_t light = static_cast<uint8_t>((1530 - 255 * level) / 6);
    const uint8_t lights[3] = {light, light, light}, darks[3] = {uint8_t(light / 2), uint8_t(light / 2), uint8_t(light / 2)};
    for (TerrainTexture& tex : r->clip[level]) {
      tex.texture = make_placeholder(r, 64 >> level, lights, darks);
      per_pixel_placeholders(tex);
    }
  }
  if (r->method != TERRAIN_SOFTWARE) {
    loading_message_logged("Creating low detail textures");
    r->low_side = ((t->grid_size - 1) / 128 + 2) / 3;
    r->low_side = std::max(r->low_side, 1);
    r->low_textures.assign(static_cast<size_t>(r->low_side) * r->low_side, 0);
    r->low_dirty.assign(r->low_textures.size(), 0);
    for (int i = 0; i < r->low_side; i++) r->low_width.push_back(low_size(t, i));
    terrain_refresh_lighting(t);
    for (int j = 0; j < r->low_side; j++)
      for (int i = 0; i < r->low_side; i++) low_detail_compose(t, r, i, j);
  }
  t->render = r;
  return true;
}

void terrain_render_free(Terrain* t) {
  TerrainRender* r = t->render;
  if (!r) return;
  auto release = [](TerrainTexture& tex) {
    delete_texture(&tex.texture);
    delete_texture(&tex.normal);
    delete_texture(&tex.specular);
  };
  for (TerrainTexture& b : r->blocks) release(b);
  for (auto& level : r->clip)
    for (TerrainTexture& tex : level) release(tex);
  for (unsigned& id : r->low_textures) delete_texture(&id);
  delete r;
  t->render = nullptr;
}

void terrain_render_mark_region(Terrain* t, int col0, int row0, int col1, int row1) {
  TerrainRender* r = t->render;
  if (!r) return;
  const int last = t->grid_size - 1;
  col0 = std::clamp(col0, 0, last), col1 = std::clamp(col1, 0, last);
  row0 = std::clamp(row0, 0, last), row1 = std::clamp(row1, 0, last);
  if (col1 < col0 || row1 < row0) return;
  if (r->method == TERRAIN_SOFTWARE) {
    stamp_region(r, col0, row0, col1, row1);
    return;
  }
  // Every low-detail texture holding a point of the region, border included.
  auto first = [](int v) { return std::max(0, (v - (LOW_SIZE_MAX - LOW_BORDER) + LOW_STEP) / LOW_STEP); };
  for (int j = first(row0); j <= std::min((row1 + LOW_BORDER) / LOW_STEP, r->low_side - 1); j++)
    for (int i = first(col0); i <= std::min((col1 + LOW_BORDER) / LOW_STEP, r->low_side - 1); i++)
      r->low_dirty[static_cast<size_t>(j * r->low_side + i)] = 1;
}

int terrain_low_detail_update(Terrain* t, int count) {
  TerrainRender* r = t->render;
  if (!r || r->low_textures.empty()) return 0;
  const int total = static_cast<int>(r->low_textures.size());
  int done = 0;
  for (int visited = 0; visited < total && done < count; visited++) {
    const int k = r->low_next;
    r->low_next = (r->low_next + 1) % total;
    if (!r->low_dirty[static_cast<size_t>(k)]) continue;
    r->low_dirty[static_cast<size_t>(k)] = 0;
    const int i = k % r->low_side, j = k / r->low_side;
    const int last = t->grid_size - 1;
    stamp_region(r, std::max(LOW_STEP * i - LOW_BORDER, 0), std::max(LOW_STEP * j - LOW_BORDER, 0),
                 std::min(LOW_STEP * i + LOW_SIZE_MAX - LOW_BORDER, last),
                 std::min(LOW_STEP * j + LOW_SIZE_MAX - LOW_BORDER, last));
    terrain_refresh_lighting(t);
    low_detail_compose(t, r, i, j);
    done++;
  }
  return done;
}

bool terrain_paint(Terrain* t, int level, int x, int z, TerrainTexture* tex) {
  TerrainRender* r = t->render;
  if (!renderer_checked) {
    renderer_checked = true;
    if (gl_caps.renderer && std::strstr(gl_caps.renderer, "ATI Radeon X1270")) {
      vant_log("Working around ATI Radeon X1270 bug\n");
      split_large_decals = true;
    }
  }
  const int cells = tile_cells(r, level);
  bool ok = true;
  if (r->method == TERRAIN_SOFTWARE)
    paint_software(t, r, x * cells, z * cells, cells, tex->texture);
  else
    ok = paint_hardware(t, r, x * cells, z * cells, cells, *tex);
  if (!ok) return false;
  tex->ready = true;
  tex->dirty = 0;
  r->painted++;
  return true;
}

void terrain_toggle_decals(Terrain* t) {
  terrain_render_config.decals_hidden = !terrain_render_config.decals_hidden;
  TerrainRender* r = t->render;
  if (!r) return;
  for (TerrainTexture& b : r->blocks) b.dirty = -1;
  for (auto& level : r->clip)
    for (TerrainTexture& tex : level) tex.ready = false, tex.dirty = 0;
  std::fill(r->low_dirty.begin(), r->low_dirty.end(), 1);
  terrain_low_detail_update(t, static_cast<int>(r->low_dirty.size()));
}
