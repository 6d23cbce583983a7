// Pictures the generator paints: ground tiles, sky, track objects, flaggers, HUD pictures, map and
// overview.
#include "tools/data/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/image.h"
#include "tools/data/fonts.h"

namespace {

constexpr float PI = 3.14159265358979f;

uint32_t mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

float lattice(int x, int y, int period, int salt) {
  x = ((x % period) + period) % period;
  y = ((y % period) + period) % period;
  return (mix(static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
              static_cast<uint32_t>(salt) * 83492791u) &
          0xffff) /
         65535.0f;
}

// Seamless fractal noise over a square of `size` px with `cells` lattice cells at the base.
float fractal(int px, int py, int size, int cells, int octaves, int salt) {
  float sum = 0, amplitude = 1, total = 0;
  for (int o = 0; o < octaves; o++) {
    int period = cells << o;
    sum += amplitude * picture_noise(px * period / static_cast<float>(size), py * period / static_cast<float>(size), period, salt + o);
    total += amplitude;
    amplitude *= 0.55f;
  }
  return sum / total;
}

uint8_t byte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

Picture blank(int width, int height, int depth) {
  Picture p;
  p.width = width;
  p.height = height;
  p.depth = depth;
  p.pixels.assign(static_cast<size_t>(width) * height * depth, 0);
  return p;
}

void put(Picture* p, int x, int y, float r, float g, float b, float a = 255) {
  if (x < 0 || y < 0 || x >= p->width || y >= p->height) return;
  uint8_t* o = &p->pixels[(static_cast<size_t>(y) * p->width + x) * p->depth];
  o[0] = byte(r);
  o[1] = byte(g);
  o[2] = byte(b);
  if (p->depth == 4) o[3] = byte(a);
}

void fill_rect(Picture* p, int x0, int y0, int x1, int y1, float r, float g, float b, float a = 255) {
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) put(p, x, y, r, g, b, a);
}

void fill_ellipse(Picture* p, float cx, float cy, float rx, float ry, float r, float g, float b, float a = 255) {
  for (int y = static_cast<int>(cy - ry); y <= static_cast<int>(cy + ry) + 1; y++)
    for (int x = static_cast<int>(cx - rx); x <= static_cast<int>(cx + rx) + 1; x++) {
      float u = (x + 0.5f - cx) / rx, v = (y + 0.5f - cy) / ry;
      if (u * u + v * v <= 1) put(p, x, y, r, g, b, a);
    }
}

// A thick line from (x0, y0) to (x1, y1).
void line(Picture* p, float x0, float y0, float x1, float y1, float width, float r, float g, float b) {
  float len = std::max(1.0f, std::hypot(x1 - x0, y1 - y0));
  for (float t = 0; t <= len; t += 0.5f) fill_ellipse(p, x0 + (x1 - x0) * t / len, y0 + (y1 - y0) * t / len, width / 2, width / 2, r, g, b);
}

// Ground tiles. One copy of a tile covers one tile-map cell (3 ft), so a tile must repeat
// without showing: no broad blotches, only grain, clods and blades that are small against the
// cell, every pattern periodic over the tile so that copies meet without seams.
constexpr int GROUND_TILE_SIZE = 128;

enum TileKind { KIND_DIRT, KIND_GRASS };

struct TileLook {
  const char* name;
  TileKind kind;
  float base[3];
  float grain;       // fine grain amplitude (relative)
  float clods;       // clods per 100 px^2
  float clod_size;   // largest clod radius, px
  float relief;      // how strongly clods are lit on one side and shaded on the other
  float light[3];    // colour of dry crumbs and stones
  float cracks;      // hard-pack cracks per tile
  int salt;
};

// Adds `amount` of colour c at (x, y), wrapping round the tile.
void blend_wrapped(Picture* p, int x, int y, const float c[3], float amount) {
  const int n = p->width;
  x = ((x % n) + n) % n, y = ((y % n) + n) % n;
  uint8_t* o = &p->pixels[(static_cast<size_t>(y) * n + x) * 3];
  for (int k = 0; k < 3; k++) o[k] = byte(o[k] + (c[k] - o[k]) * amount);
}

Picture ground_tile(const TileLook& l) {
  const int n = GROUND_TILE_SIZE;
  Picture p = blank(n, n, 3);
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      // Grain at three fine scales and a very faint broad term (at most a few percent).
      const float fine = fractal(x, y, n, 32, 2, l.salt) - 0.5f;
      const float finer = lattice(x, y, n, l.salt + 5) - 0.5f;
      const float broad = fractal(x, y, n, 2, 2, l.salt + 9) - 0.5f;
      const float shade = 1 + l.grain * (0.8f * fine + 0.45f * finer) + 0.06f * broad;
      float c[3];
      for (int k = 0; k < 3; k++) c[k] = l.base[k] * shade;
      put(&p, x, y, c[0], c[1], c[2]);
    }
  }
  uint32_t seed = static_cast<uint32_t>(l.salt) * 2654435761u + 1;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  if (l.kind == KIND_GRASS) {
    // Blades: short strokes leaning every way, darker at the root and lighter at the tip, with
    // bare earth showing between the tufts.
    const float earth[3] = {92, 74, 52};
    for (int k = 0; k < n * n / 90; k++) {
      const float cx = next() * n, cy = next() * n, r = 3 + next() * 5;
      for (int y = static_cast<int>(-r); y <= r; y++)
        for (int x = static_cast<int>(-r); x <= r; x++)
          if (x * x + y * y <= r * r) blend_wrapped(&p, static_cast<int>(cx) + x, static_cast<int>(cy) + y, earth, 0.35f);
    }
    for (int k = 0; k < n * n / 6; k++) {
      const float x0 = next() * n, y0 = next() * n;
      const float angle = next() * 6.2831853f, length = 3 + next() * 6;
      const float tint = 0.75f + next() * 0.5f;
      const float hue = next();
      for (float t = 0; t <= 1; t += 0.5f / length) {
        const float bright = (0.7f + 0.5f * t) * tint;
        const float c[3] = {(l.base[0] + hue * 25) * bright, l.base[1] * bright * 1.05f, l.base[2] * bright};
        blend_wrapped(&p, static_cast<int>(x0 + std::cos(angle) * length * t),
                      static_cast<int>(y0 + std::sin(angle) * length * t), c, 0.8f);
      }
    }
  }
  // Clods and stones: round lumps lit from one side, with a shadow on the other.
  const int count = static_cast<int>(l.clods * n * n / 100);
  for (int k = 0; k < count; k++) {
    const float cx = next() * n, cy = next() * n;
    const float r = 0.8f + next() * next() * l.clod_size;
    const bool crumb = next() < 0.35f;  // a dry crumb or pebble, else a damp clod
    const float tone = 0.85f + next() * 0.3f;
    float body[3];
    for (int c = 0; c < 3; c++) body[c] = (crumb ? l.light[c] : l.base[c] * 0.78f) * tone;
    const int reach = static_cast<int>(r + 2);
    for (int y = -reach; y <= reach; y++)
      for (int x = -reach; x <= reach; x++) {
        const float dx = x + 0.5f, dy = y + 0.5f;
        const float d = std::sqrt(dx * dx + dy * dy) / r;
        if (d <= 1) {
          // Lit towards -x -y, shaded towards +x +y.
          const float lit = 1 + l.relief * (-(dx + dy) / (r * 1.41f)) * 0.35f;
          const float c[3] = {body[0] * lit, body[1] * lit, body[2] * lit};
          blend_wrapped(&p, static_cast<int>(cx) + x, static_cast<int>(cy) + y, c, 0.9f);
        } else if (d <= 1.6f && dx + dy > 0) {
          const float dark[3] = {0, 0, 0};
          blend_wrapped(&p, static_cast<int>(cx) + x, static_cast<int>(cy) + y, dark, 0.25f * l.relief * (1.6f - d));
        }
      }
  }
  // Hard-pack cracks: thin dark wandering lines.
  for (int k = 0; k < static_cast<int>(l.cracks); k++) {
    float x = next() * n, y = next() * n, angle = next() * 6.2831853f;
    const float dark[3] = {l.base[0] * 0.55f, l.base[1] * 0.55f, l.base[2] * 0.55f};
    for (int step = 0; step < 40; step++) {
      blend_wrapped(&p, static_cast<int>(x), static_cast<int>(y), dark, 0.6f);
      angle += (next() - 0.5f) * 0.9f;
      x += std::cos(angle), y += std::sin(angle);
    }
  }
  return p;
}

// By tile kind.
const TileLook TILE_LOOKS[TILE_KINDS] = {
    // Groomed track dirt: moist brown loam, fine crumbs, a few dry lumps.
    {"ground/dirt.png", KIND_DIRT, {112, 82, 58}, 0.22f, 1.2f, 2.2f, 0.8f, {150, 124, 96}, 0, 100},
    // Loose berm dirt: darker and rougher, many clods with strong shade.
    {"ground/berm.png", KIND_DIRT, {98, 70, 48}, 0.3f, 3.2f, 3.5f, 1.3f, {132, 104, 78}, 0, 140},
    {"ground/grass.png", KIND_GRASS, {66, 104, 42}, 0.25f, 0.15f, 1.5f, 0.5f, {120, 110, 90}, 0, 180},
    // The start pad: hard, pale, smooth, with hairline cracks.
    {"ground/hardpack.png", KIND_DIRT, {146, 124, 96}, 0.12f, 0.4f, 1.5f, 0.5f, {172, 156, 132}, 5, 220},
    {"ground/dirt-alt1.png", KIND_DIRT, {104, 76, 54}, 0.26f, 1.6f, 2.6f, 0.9f, {142, 116, 88}, 0, 260},
    {"ground/grass-alt1.png", KIND_GRASS, {84, 108, 46}, 0.28f, 0.2f, 1.5f, 0.5f, {130, 118, 92}, 0, 300},
    // Sand: pale tan, fine-grained, pale grains and a few darker damp lumps.
    {"ground/sand.png", KIND_DIRT, {184, 158, 114}, 0.16f, 2.0f, 1.2f, 0.5f, {214, 196, 160}, 0, 340},
    // Stadium clay: packed hard, reddish brown, smooth with some crumbs.
    {"ground/packed.png", KIND_DIRT, {118, 74, 52}, 0.18f, 0.9f, 1.8f, 0.7f, {152, 110, 84}, 2, 380},
    {"ground/packed-alt1.png", KIND_DIRT, {110, 70, 50}, 0.2f, 1.1f, 2.0f, 0.7f, {146, 104, 80}, 2, 420},
    // Concrete: grey, even, hairline cracks.
    {"ground/concrete.png", KIND_DIRT, {92, 92, 98}, 0.1f, 0.15f, 1.0f, 0.3f, {118, 118, 124}, 4, 460},
};

// Sky colour for a direction (unit vector, y up): haze at the horizon, the zenith's colour
// above, soft clouds in a band over the horizon, a dull ground colour below it.
void sky_colour(const SkyDesign& sky, float x, float y, float z, float out[3]) {
  if (y < 0) {
    float t = std::min(1.0f, -y * 4);
    for (int k = 0; k < 3; k++) out[k] = sky.below[k] - sky.below_drop[k] * t;
    return;
  }
  float t = std::pow(y, 0.6f);
  for (int k = 0; k < 3; k++) out[k] = sky.horizon[k] + (sky.zenith[k] - sky.horizon[k]) * t;
  // Clouds on a periodic azimuth so the four sides meet without seams.
  float azimuth = std::atan2(z, x) / (2 * PI) + 0.5f;  // 0..1
  float height = y;
  float c = picture_noise(azimuth * 16, height * 10, 16, 77) * 0.6f + picture_noise(azimuth * 48, height * 30, 48, 78) * 0.4f;
  float band = std::clamp(1 - std::fabs(height - 0.18f) / 0.2f, 0.0f, 1.0f);
  float cloud = std::clamp((c - sky.cloud_threshold) * 3, 0.0f, 1.0f) * band;
  for (int k = 0; k < 3; k++) out[k] += (245 - out[k]) * cloud;
}

// Where a texture coordinate of a sky face lies on the cube's face (0..1): the faces are drawn
// with their texture inset by 1/128 on every side, so the inset edge is the cube's edge and
// neighbouring faces show the same sky where they meet.
constexpr int SKY_SIDE_SIZE = 256;
constexpr int SKY_UP_SIZE = 16;

float sky_face_at(float texcoord) { return (texcoord - 1 / 128.0f) / (126 / 128.0f); }

// One side of the sky cube: u from the face's first to its fourth corner, top row up.
Picture sky_face(const SkyDesign& sky, const float left[3], const float right[3], const float up_face, int size) {
  Picture p = blank(size, size, 3);
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      float u = sky_face_at((x + 0.5f) / size), v = sky_face_at((y + 0.5f) / size);
      float d[3];
      if (up_face > 0) {
        // Up face: x from -1 to 1 across, z from 1 (top row) to -1 (bottom row).
        d[0] = -1 + 2 * u, d[1] = 1, d[2] = 1 - 2 * v;
      } else {
        for (int k = 0; k < 3; k++) d[k] = left[k] + (right[k] - left[k]) * u;
        d[1] = 1 - 2 * v;
      }
      float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      float c[3];
      sky_colour(sky, d[0] / n, d[1] / n, d[2] / n, c);
      put(&p, x, y, c[0], c[1], c[2]);
    }
  }
  return p;
}

// Reflection map: centre straight up, radius 0.25 the horizon, 0.5 straight down.
Picture sky_env(const SkyDesign& sky) {
  const int size = 128;
  Picture p = blank(size, size, 3);
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      float u = (x + 0.5f) / size - 0.5f, v = (y + 0.5f) / size - 0.5f;
      float r = std::min(0.5f, std::hypot(u, v));
      float polar = r * 2 * PI;  // angle from straight up
      float h = std::sin(polar);
      float dx = r > 0 ? u / r * h : 0, dz = r > 0 ? v / r * h : 0;
      float c[3];
      sky_colour(sky, dx, std::cos(polar), dz, c);
      put(&p, x, y, c[0], c[1], c[2]);
    }
  }
  return p;
}

Picture flare() {
  const int size = 64;
  Picture p = blank(size, size, 3);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      float r = std::hypot(x + 0.5f - size / 2.0f, y + 0.5f - size / 2.0f) / (size / 2.0f);
      float glow = std::pow(std::max(0.0f, 1 - r), 2.2f) * 255;
      float ring = std::max(0.0f, 1 - std::fabs(r - 0.8f) * 12) * 60;
      put(&p, x, y, glow + ring, glow + ring, glow + ring);
    }
  return p;
}

// Roost: a few clods of dirt and crumbs in grey, lit from the upper left, with hard edges; the
// ground's roost colour tints them, so a spray of them reads as dark lumps thrown by the tyre.
Picture roost() {
  const int size = 32;
  Picture p = blank(size, size, 4);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) put(&p, x, y, 200, 200, 200, 0);
  // Centre, radius (px): one big lump, two middling ones, crumbs.
  const float clods[][3] = {{15, 17, 7.5f}, {7, 9, 4}, {24, 8, 3.5f}, {23, 24, 3}, {6, 24, 2}, {27, 16, 1.6f},
                            {12, 4, 1.5f}, {17, 28, 1.4f}};
  for (const auto& c : clods) {
    const int reach = static_cast<int>(c[2]) + 2;
    for (int y = static_cast<int>(c[1]) - reach; y <= static_cast<int>(c[1]) + reach; y++)
      for (int x = static_cast<int>(c[0]) - reach; x <= static_cast<int>(c[0]) + reach; x++) {
        const float dx = (x + 0.5f - c[0]) / c[2], dy = (y + 0.5f - c[1]) / c[2];
        // A lumpy outline: the radius wobbles with the direction.
        const float wobble = 0.8f + 0.35f * fractal(x, y, size, 8, 2, 5);
        const float d = std::sqrt(dx * dx + dy * dy) / wobble;
        if (d > 1) continue;
        const float lit = std::clamp(0.8f - 0.35f * (dx + dy) / 1.41f - 0.25f * d * d, 0.35f, 1.0f);
        const float grain = 0.85f + 0.3f * lattice(x, y, size, 9);
        const float v = 255 * lit * grain;
        put(&p, x, y, v, v, v, d > 0.85f ? 200 : 255);
      }
  }
  return p;
}

// Decals laid onto the ground texture. The start line: a band of white paint, worn thin in
// places, across the whole picture (the decal stretches it along the gate).
Picture start_line_decal() {
  const int w = 256, h = 16;
  Picture p = blank(w, h, 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const float edge = std::min(y + 0.5f, h - y - 0.5f) / 3;  // soft along its long sides
      const float wear = fractal(x, y * 8, w, 32, 2, 61);
      const float a = std::clamp(std::min(edge, 1.0f) * (1.25f - 0.6f * wear), 0.0f, 1.0f) * 235;
      put(&p, x, y, 236, 234, 226, a);
    }
  return p;
}

// Tyre marks: a few dark, damp streaks along the picture's length, rubbed into the dirt where
// bikes brake and turn.
Picture tyre_marks_decal() {
  const int w = 64, h = 256;
  Picture p = blank(w, h, 4);
  const float lanes[5] = {12, 22, 31, 43, 52};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float a = 0;
      for (int k = 0; k < 5; k++) {
        const float centre = lanes[k] + 3 * std::sin(y * 0.02f + k);
        const float d = std::fabs(x + 0.5f - centre) / (2.5f + k % 2);
        a = std::max(a, std::clamp(1 - d, 0.0f, 1.0f) * (0.45f + 0.3f * fractal(x, y, h, 16, 2, 70 + k)));
      }
      // Fading in at the start and out at the end.
      a *= std::clamp(std::min(y, h - 1 - y) / 40.0f, 0.0f, 1.0f);
      put(&p, x, y, 52, 38, 28, a * 255);
    }
  return p;
}

// Trees: a dark trunk and a crown, cut out with alpha.
Picture tree(bool conifer) {
  const int w = 128, h = 256;
  Picture p = blank(w, h, 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) put(&p, x, y, 60, 80, 40, 0);  // transparent, crown colour
  fill_rect(&p, 58, 170, 70, 256, 80, 60, 40);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      float fx = (x + 0.5f - w / 2.0f) / (w / 2.0f), fy = (y + 0.5f) / h;
      float n = fractal(x, y, 256, 8, 3, conifer ? 11 : 12);
      bool inside;
      if (conifer) {
        // Three stacked tiers, each a triangle.
        float tier = std::fmod(fy * 3.2f, 1.0f);
        inside = fy < 0.82f && std::fabs(fx) < (0.25f + 0.75f * tier) * std::min(1.0f, fy * 2.5f + 0.1f) * (0.8f + 0.4f * n);
      } else {
        float u = fx / 0.95f, v = (fy - 0.38f) / 0.37f;
        inside = u * u + v * v < 0.75f + 0.5f * n;
      }
      if (inside) {
        float light = 0.75f + 0.5f * n - 0.25f * fx;  // the sun side is brighter
        float g = conifer ? 1.0f : 1.15f;
        put(&p, x, y, 40 * light, 85 * light * g, 35 * light, 255);
      }
    }
  }
  return p;
}

// Sponsor-style banners: bold stripes and blocks in three colour schemes.
Picture banner(int scheme) {
  const int w = 256, h = 64;
  static const float colours[3][3][3] = {{{230, 40, 30}, {250, 250, 250}, {20, 20, 20}},
                                         {{20, 70, 200}, {250, 210, 20}, {250, 250, 250}},
                                         {{30, 150, 60}, {250, 250, 250}, {230, 110, 20}}};
  const float(*c)[3] = colours[scheme];
  Picture p = blank(w, h, 4);
  fill_rect(&p, 0, 0, w, h, c[0][0], c[0][1], c[0][2]);
  fill_rect(&p, 0, 0, w, 6, c[2][0], c[2][1], c[2][2]);
  fill_rect(&p, 0, h - 6, w, h, c[2][0], c[2][1], c[2][2]);
  for (int k = 0; k < 5; k++) {
    int x = 20 + k * 46;
    fill_rect(&p, x, 16, x + 30, 48, c[1][0], c[1][1], c[1][2]);
    fill_ellipse(&p, x + 15, 32, 9, 9, c[0][0], c[0][1], c[0][2]);
  }
  return p;
}

// A crowd in the stands: rows of people in bright shirts on dark seating, each row lower in
// front of the one behind.
Picture crowd() {
  const int w = 256, h = 64, rows = 4;
  Picture p = blank(w, h, 4);
  fill_rect(&p, 0, 0, w, h, 46, 48, 56);
  static const float shirts[6][3] = {{225, 60, 45}, {245, 245, 240}, {40, 90, 210}, {250, 200, 30}, {30, 30, 34}, {60, 170, 80}};
  static const float skins[3][3] = {{230, 188, 150}, {190, 140, 100}, {120, 84, 60}};
  uint32_t seed = 977;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int row = 0; row < rows; row++) {
    const float base = (row + 1) * h / static_cast<float>(rows);
    for (float x = 3 + 4 * next(); x < w - 3; x += 6.5f + 3 * next()) {
      const float* shirt = shirts[static_cast<int>(next() * 6) % 6];
      const float* skin = skins[static_cast<int>(next() * 3) % 3];
      const float lift = next() < 0.2f ? 4 : 0;  // some stand up
      fill_rect(&p, static_cast<int>(x - 3), static_cast<int>(base - 9 - lift), static_cast<int>(x + 3), static_cast<int>(base), shirt[0],
                shirt[1], shirt[2]);
      fill_ellipse(&p, x, base - 12 - lift, 2.4f, 2.8f, skin[0], skin[1], skin[2]);
    }
  }
  return p;
}

constexpr int HAYBALE_SIZE = 64;

bool haybale_twine(int y) { return y % 21 == 10; }

Picture haybale_texture() {
  const int size = HAYBALE_SIZE;
  Picture p = blank(size, size, 3);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      float straw = fractal(x, y * 4, size, 8, 2, 31);
      float twine = haybale_twine(y) ? 0.6f : 1.0f;
      put(&p, x, y, (190 + 50 * straw) * twine, (160 + 45 * straw) * twine, (80 + 30 * straw) * twine);
    }
  return p;
}

// The bale's relief: the straw's streaks along x, pressed in along the twine.
Picture haybale_normal_map() {
  const int size = HAYBALE_SIZE;
  std::vector<float> heights(size_t(size) * size);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      const int from_twine = std::min(std::abs(y % 21 - 10), 3);
      heights[size_t(y) * size + x] = 1.5f * fractal(x, y * 4, size, 8, 2, 31) + 0.6f * float(from_twine);
    }
  return picture_normal_map(heights, size, size, size, 1.0f);
}

// Straw is dull: a faint, broad sheen, a little more on the twine.
Picture haybale_spec_map() {
  const int size = HAYBALE_SIZE;
  Picture p = blank(size, size, 4);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      const float sheen = haybale_twine(y) ? 40 : 14 + 10 * fractal(x, y * 4, size, 8, 2, 32);
      put(&p, x, y, sheen, sheen, sheen * 0.8f, 255 * 6 / 128.0f);
    }
  return p;
}

// A person seen from the front holding a board, walking or standing; pose 0-4 as the start
// flagger's slots need.
enum FlagPose { POSE_BOARD_UP, POSE_BOARD_SIDE, POSE_BOARD_DOWN, POSE_WALK, POSE_STAND, POSE_ARM_RAISED };

Picture person(FlagPose pose, const float flag[3]) {
  const int w = 64, h = 128;
  Picture p = blank(w, h, 4);
  const float shirt[3] = {235, 120, 20}, trousers[3] = {40, 45, 70}, skin[3] = {225, 180, 140};
  fill_ellipse(&p, 32, 14, 7, 8, skin[0], skin[1], skin[2]);
  fill_rect(&p, 24, 23, 41, 62, shirt[0], shirt[1], shirt[2]);
  bool walking = pose == POSE_WALK;
  line(&p, 28, 62, walking ? 20 : 27, 124, 7, trousers[0], trousers[1], trousers[2]);
  line(&p, 37, 62, walking ? 44 : 38, 124, 7, trousers[0], trousers[1], trousers[2]);
  line(&p, 25, 28, 18, 58, 5, shirt[0], shirt[1], shirt[2]);  // left arm down
  if (pose == POSE_ARM_RAISED) return p;  // the caller paints the right arm
  float hx = 50, hy = 8;  // right hand
  if (pose == POSE_BOARD_SIDE) hx = 58, hy = 28;
  if (pose == POSE_BOARD_DOWN || pose == POSE_STAND || pose == POSE_WALK) hx = 46, hy = 58;
  line(&p, 40, 28, hx, hy, 5, shirt[0], shirt[1], shirt[2]);
  if (pose == POSE_WALK || pose == POSE_STAND) return p;
  // The flag or board hangs from the hand.
  float fx0 = hx - 2, fy0 = hy - 20, fx1 = hx + 20, fy1 = hy;
  if (pose == POSE_BOARD_SIDE) fx0 = hx, fy0 = hy - 22, fx1 = std::min(63.0f, hx + 16), fy1 = hy - 4;
  if (pose == POSE_BOARD_DOWN) fy0 = hy, fy1 = hy + 20;
  for (int y = static_cast<int>(fy0); y < static_cast<int>(fy1); y++)
    for (int x = static_cast<int>(fx0); x < static_cast<int>(fx1); x++) put(&p, x, y, flag[0], flag[1], flag[2]);
  return p;
}

// Flaggers on the course and at the finish stand smaller in their frame (feet at the bottom),
// leaving room above the head for the flag they wave.
constexpr float FLAGGER_SCALE = 0.7f;

Picture shrunk_flagger(const Picture& full) {
  Picture p = blank(full.width, full.height, 4);
  const float cx = full.width / 2.0f, bottom = static_cast<float>(full.height);
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      const int sx = static_cast<int>(std::floor(cx + (x + 0.5f - cx) / FLAGGER_SCALE));
      const int sy = static_cast<int>(std::floor(bottom - (bottom - (y + 0.5f)) / FLAGGER_SCALE));
      if (sx < 0 || sy < 0 || sx >= full.width || sy >= full.height) continue;
      const uint8_t* o = &full.pixels[(static_cast<size_t>(sy) * full.width + sx) * 4];
      put(&p, x, y, o[0], o[1], o[2], o[3]);
    }
  return p;
}

// A flagger standing, arms down, in the frame of the waving ones.
Picture flagger_standing() { return shrunk_flagger(person(POSE_STAND, nullptr)); }

// A flagger with the arm raised at `angle` (rad from straight up, positive to the picture's
// right), the stick going on from the hand and the flag standing out from its top. A few angles
// one after the other make the wave.
Picture flagger_waving(float angle, const float flag[3], bool checkered) {
  Picture p = shrunk_flagger(person(POSE_ARM_RAISED, flag));
  const float shirt[3] = {235, 120, 20};
  const float sx = 32 + 8 * FLAGGER_SCALE, sy = 128 - 100 * FLAGGER_SCALE;  // the right shoulder
  const float ux = std::sin(angle), uy = -std::cos(angle);  // along the arm, picture y down
  const float hx = sx + 15 * ux, hy = sy + 15 * uy;
  line(&p, sx, sy, hx, hy, 4, shirt[0], shirt[1], shirt[2]);
  const float tx = hx + 20 * ux, ty = hy + 20 * uy;
  line(&p, hx - 3 * ux, hy - 3 * uy, tx, ty, 2, 60, 50, 40);
  // The flag: 26 px out from the top 16 px of the stick, to the stick's right.
  const float ox = -uy, oy = ux;
  for (float a = 0; a <= 26; a += 0.5f)
    for (float b = 0; b <= 16; b += 0.5f) {
      const float x = tx + ox * a - ux * b, y = ty + oy * a - uy * b;
      const bool dark = checkered && ((static_cast<int>(a / 6.5f) + static_cast<int>(b / 5.4f)) & 1);
      if (dark)
        put(&p, static_cast<int>(x), static_cast<int>(y), 15, 15, 15);
      else
        put(&p, static_cast<int>(x), static_cast<int>(y), flag[0], flag[1], flag[2]);
    }
  return p;
}

// A waving flag as an animation of PNG frames: the picture swings left, up, right and back in
// WAVE_TICKS steps per frame, looping. Adds the frames as name-0.png ... and name.seq.
constexpr int WAVE_TICKS = 12;  // simulation steps (1/128 s) per frame
void add_wave(DataSet* set, const char* name, const float flag[3], bool checkered) {
  const float angles[] = {-0.6f, -0.1f, 0.5f, -0.1f};
  std::string seq;
  text_printf(&seq, "ANIM1 4 3 %d 1\n0 1 2 1\n", WAVE_TICKS);
  for (int k = 0; k < 3; k++) {
    char frame[96];
    snprintf(frame, sizeof frame, "%s-%d.png", name, k);
    dataset_add(set, frame, picture_png(flagger_waving(angles[k], flag, checkered)));
    text_printf(&seq, "PNG\n@%s\n", frame);
  }
  dataset_add_text(set, std::string(name) + ".seq", seq);
}

// Block letters of the title: polylines of two-digit points (x 0..5, y 0..8 down), a space
// lifting the pen.
const char* const TITLE_LETTERS[] = {
    "514010010314445557481807",  // S
    "1018 5014 3458",            // K
    "104051574818070110",        // O
    "18104051534414 3458",       // R
    "00283850",                  // V
    "08203058 1545",             // A
    "08005850",                  // N
};

// The title picture: the name "Skorvan" over a rider in the air above a jump at a dirt track,
// twice as wide as high (a power of two each way).
Picture title_picture() {
  const int w = 512, h = 256;
  Picture p = blank(w, h, 3);
  const int horizon = 168;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      float r, g, b;
      if (y < horizon) {
        // Sky from deep blue at the top to haze at the horizon, soft clouds low down.
        const float t = static_cast<float>(y) / horizon;
        r = 60 + 140 * t, g = 115 + 100 * t, b = 200 + 35 * t;
        const float c = picture_noise(x / 40.0f, y / 14.0f, 16, 91);
        const float cloud = std::clamp((c - 0.6f) * 3, 0.0f, 1.0f) * std::clamp(t * 1.5f - 0.3f, 0.0f, 1.0f);
        r += (245 - r) * cloud, g += (245 - g) * cloud, b += (248 - b) * cloud;
        // Far hills: a rolling green band above the horizon.
        const float hill = horizon - 18 - 12 * std::sin(x / 53.0f) - 7 * std::sin(x / 19.0f + 1);
        if (y > hill) {
          const float shade = 0.85f + 0.3f * picture_noise(x / 8.0f, y / 8.0f, 64, 92);
          r = 70 * shade, g = 105 * shade, b = 60 * shade;
        }
      } else {
        // Groomed dirt, darker nearer the viewer, with grain.
        const float t = static_cast<float>(y - horizon) / (h - horizon);
        const float grain = 0.85f + 0.3f * picture_noise(x / 3.0f, y / 2.0f, 128, 93);
        r = (150 - 40 * t) * grain, g = (110 - 32 * t) * grain, b = (78 - 25 * t) * grain;
      }
      put(&p, x, y, r, g, b);
    }
  }
  // A double: a steep face up to the lip, a gap of flat ground, then a longer landing, each
  // slope shaded by where it faces.
  for (int x = 30; x < 490; x++) {
    float top = horizon + 12;
    float shade = 1;
    if (x >= 30 && x < 130) top = horizon + 12 - (x - 30) * 0.6f, shade = 1.12f;
    if (x >= 130 && x < 145) top = horizon + 12 - (145 - x) * 4.0f, shade = 0.72f;
    if (x >= 300 && x < 330) top = horizon + 12 - (x - 300) * 1.6f, shade = 1.05f;
    if (x >= 330 && x < 490) top = horizon + 12 - 48 + (x - 330) * 0.3f, shade = 0.82f;
    for (int y = static_cast<int>(top); y < horizon + 12; y++) {
      const float grain = 0.85f + 0.3f * picture_noise(x / 3.0f, y / 2.0f, 128, 94);
      put(&p, x, y, 150 * shade * grain, 108 * shade * grain, 72 * shade * grain);
    }
  }
  // Bike and rider in the air over the gap, nose up: wheels, red plastics, rider in white and blue.
  const float bx = 225, by = 118;
  for (const float wx : {bx - 34, bx + 30}) {
    const float wy = wx < bx ? by + 10 : by - 2;
    fill_ellipse(&p, wx, wy, 15, 15, 25, 25, 28);
    fill_ellipse(&p, wx, wy, 10, 10, 170, 170, 178);
    fill_ellipse(&p, wx, wy, 4, 4, 40, 40, 44);
  }
  line(&p, bx - 34, by + 10, bx - 6, by - 4, 5, 40, 40, 44);    // swing arm
  line(&p, bx + 30, by - 2, bx + 18, by - 24, 4, 190, 190, 198);  // fork
  fill_ellipse(&p, bx - 4, by - 6, 14, 8, 50, 50, 55);             // engine
  line(&p, bx - 30, by - 20, bx + 18, by - 26, 7, 210, 30, 30);   // seat and tank
  line(&p, bx + 18, by - 26, bx + 34, by - 16, 5, 210, 30, 30);   // front fender
  line(&p, bx - 44, by - 14, bx - 24, by - 20, 5, 210, 30, 30);   // rear fender
  line(&p, bx + 12, by - 30, bx + 26, by - 30, 4, 30, 30, 30);    // bars
  line(&p, bx - 10, by - 28, bx - 4, by - 52, 12, 240, 240, 245);  // torso
  line(&p, bx - 4, by - 48, bx + 16, by - 32, 6, 30, 70, 200);     // arm
  line(&p, bx - 12, by - 26, bx + 4, by - 10, 8, 30, 70, 200);     // leg
  line(&p, bx + 4, by - 10, bx + 2, by + 2, 7, 20, 20, 20);        // boot
  fill_ellipse(&p, bx - 2, by - 62, 9, 9, 30, 70, 200);            // helmet
  line(&p, bx + 4, by - 68, bx + 14, by - 64, 4, 30, 70, 200);     // peak
  fill_ellipse(&p, bx + 5, by - 61, 4, 3, 230, 170, 40);           // goggles
  // The name across the top: orange block letters with a dark outline.
  const float cell = 40, scale = 5.2f, left = 256 - 7 * cell / 2 + 4, top = 6;
  for (int pass = 0; pass < 2; pass++) {
    for (int k = 0; k < 7; k++) {
      const char* s = TITLE_LETTERS[k];
      float px = 0, py = 0;
      bool pen = false;
      for (const char* c = s; c[0] && c[1]; c++) {
        if (*c == ' ') {
          pen = false;
          continue;
        }
        const float x = left + k * cell + (c[0] - '0') * scale, y = top + (c[1] - '0') * scale;
        if (pen) {
          if (pass == 0)
            line(&p, px, py, x, y, 11, 40, 25, 15);
          else
            line(&p, px, py, x, y, 6, 255, 150, 30);
        }
        px = x, py = y, pen = true;
        c++;
      }
    }
  }
  return p;
}

// HUD pictures. The tach dial: 0 to 16 thousand rpm over 270 degrees clockwise, 0 at -135
// degrees, 8 straight up, the needle's pivot at the centre; a red zone from 13 thousand.
Picture tach_picture() {
  const int size = 256;
  const float c = size / 2.0f;
  Picture p = blank(size, size, 4);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      const float r = std::hypot(x + 0.5f - c, y + 0.5f - c);
      const float edge = std::clamp(c - 2 - r, 0.0f, 1.0f);  // soft outer edge
      if (edge <= 0) continue;
      const bool rim = r > c - 9;
      const float shade = rim ? 150 : 22 + 10 * (1 - r / c);
      put(&p, x, y, shade, shade, shade + (rim ? 10 : 4), 235 * edge);
    }
  auto turn = [](float rpm) { return (rpm * 0.000046875f - 0.375f) * 2 * PI; };
  // The red zone as a band inside the rim.
  for (float rpm = 13000; rpm <= 16000; rpm += 20) {
    const float a = turn(rpm);
    line(&p, c + std::sin(a) * (c - 26), c - std::cos(a) * (c - 26), c + std::sin(a) * (c - 14), c - std::cos(a) * (c - 14), 3, 200, 30, 25);
  }
  for (int k = 0; k <= 32; k++) {
    const float a = turn(k * 500.0f);
    const bool major = k % 2 == 0;
    const float r0 = major ? c - 34 : c - 24, r1 = c - 12;
    line(&p, c + std::sin(a) * r0, c - std::cos(a) * r0, c + std::sin(a) * r1, c - std::cos(a) * r1, major ? 5 : 2.5f, 245, 245, 240);
  }
  const uint8_t white[3] = {245, 245, 240}, red[3] = {235, 60, 50};
  for (int k = 0; k <= 16; k += 2) {
    char label[8];
    snprintf(label, sizeof label, "%d", k);
    const float a = turn(k * 1000.0f), cap = 22;
    const float lx = c + std::sin(a) * (c - 58), ly = c - std::cos(a) * (c - 58);
    fonts_draw_text(p.pixels.data(), size, size, label, lx - fonts_text_width(label, cap) / 2, ly - cap / 2, cap,
                    k >= 14 ? red : white);
  }
  const float small = 13;
  fonts_draw_text(p.pixels.data(), size, size, "x1000", c - fonts_text_width("x1000", small) / 2, c + 62, small, white);
  return p;
}

// The shifter: a 3 x 3 grid of cells, cell (g mod 3, g div 3) showing gear g, first gear being 0.
// A power-of-two side, so every texture path takes it unscaled; the HUD reads thirds of it.
Picture shifter_picture() {
  const int size = 256, cell = size / 3;
  Picture p = blank(size, size, 4);
  const uint8_t ink[3] = {255, 255, 255};
  for (int g = 0; g < 9; g++) {
    const int cx = (g % 3) * size / 3, cy = (g / 3) * size / 3;
    for (int y = 4; y < cell - 4; y++)
      for (int x = 4; x < cell - 4; x++) {
        const float dx = std::max(0.0f, std::fabs(x + 0.5f - cell / 2.0f) - (cell / 2.0f - 14));
        const float dy = std::max(0.0f, std::fabs(y + 0.5f - cell / 2.0f) - (cell / 2.0f - 14));
        const float inside = std::clamp(10.5f - std::hypot(dx, dy), 0.0f, 1.0f);  // rounded corners
        if (inside > 0) put(&p, cx + x, cy + y, 15, 15, 18, 230 * inside);
      }
    char label[4];
    snprintf(label, sizeof label, "%d", g + 1);
    const float cap = 46;
    fonts_draw_text(p.pixels.data(), size, size, label, cx + (cell - fonts_text_width(label, cap)) / 2,
                    cy + (cell - cap) / 2, cap, ink);
  }
  return p;
}

// The pit board: a dark frame round a light writing area for black text.
Picture pitboard_picture() {
  const int size = 256;
  Picture p = blank(size, size, 4);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      const float dx = std::max(0.0f, std::fabs(x + 0.5f - size / 2.0f) - (size / 2.0f - 18));
      const float dy = std::max(0.0f, std::fabs(y + 0.5f - size / 2.0f) - (size / 2.0f - 18));
      const float d = std::hypot(dx, dy);
      const float outer = std::clamp(16.5f - d, 0.0f, 1.0f);
      if (outer <= 0) continue;
      const bool writing = std::fabs(x + 0.5f - size / 2.0f) < size / 2.0f - 14 && std::fabs(y + 0.5f - size / 2.0f) < size / 2.0f - 14;
      const float grain = 0.94f + 0.06f * picture_noise(x / 6.0f, y / 6.0f, 64, 201);
      if (writing)
        put(&p, x, y, 238 * grain, 236 * grain, 226 * grain, 255);
      else
        put(&p, x, y, 40, 42, 48, 255 * outer);
    }
  return p;
}

void add_png(DataSet* set, const char* name, const Picture& p) { dataset_add(set, name, picture_png(p)); }

void add_ppm(DataSet* set, const char* name, const Picture& p) {
  std::vector<uint8_t> bytes;
  image_encode_ppm(p.pixels.data(), p.width, p.height, bytes);
  dataset_add(set, name, std::move(bytes));
}

// A box of the hay bale's size as a model: 24 vertices (own normals per face), 12 triangles.
std::string haybale_model() {
  const float sx = 2.0f, sy = 1.5f, sz = 1.0f;  // half length, height, half width (ft)
  struct Face {
    float n[3], u[3], v[3];
  };
  const Face faces[6] = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                         {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                         {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}};
  std::string t;
  text_printf(&t, "%d %d\n", 24, 12);
  for (const Face& f : faces) {
    for (int k = 0; k < 4; k++) {
      float a = (k == 1 || k == 2) ? 1.0f : -1.0f, b = (k >= 2) ? 1.0f : -1.0f;
      float x = (f.n[0] + a * f.u[0] + b * f.v[0]) * sx;
      float y = (f.n[1] + a * f.u[1] + b * f.v[1] + 1) * sy * 0.5f;
      float z = (f.n[2] + a * f.u[2] + b * f.v[2]) * sz;
      text_printf(&t, "%f %f %f %f %f %f %f %f\n", x, y, z, f.n[0], f.n[1], f.n[2], (a + 1) * 0.5f, (b + 1) * 0.5f);
    }
  }
  for (int f = 0; f < 6; f++) text_printf(&t, "%d %d %d\n%d %d %d\n", 4 * f, 4 * f + 1, 4 * f + 2, 4 * f, 4 * f + 2, 4 * f + 3);
  return t;
}

// The program's icon, drawn ICON_SUPERSAMPLE times larger in unit coordinates and averaged
// down so that small sizes keep smooth edges.
constexpr int ICON_SUPERSAMPLE = 4;

// Inside a rounded square with a margin of 1/16 and corner radius 0.18 (unit coordinates).
bool icon_inside(float u, float v) {
  const float lo = 1.0f / 16, hi = 1 - lo, r = 0.18f;
  if (u < lo || v < lo || u > hi || v > hi) return false;
  const float cu = std::clamp(u, lo + r, hi - r), cv = std::clamp(v, lo + r, hi - r);
  return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= r * r;
}

// A wheel: a tyre ring and its hub, drawn where the pixel lies within the ring.
void icon_wheel(Picture* p, float cu, float cv, float radius) {
  const float n = float(p->width);
  for (int y = 0; y < p->height; y++)
    for (int x = 0; x < p->width; x++) {
      const float d = std::hypot((x + 0.5f) / n - cu, (y + 0.5f) / n - cv);
      if ((d <= radius && d >= radius * 0.66f) || d <= radius * 0.18f) put(p, x, y, 28, 28, 30);
    }
}

Picture icon_large(int size) {
  Picture p = blank(size, size, 4);
  const float n = float(size);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
      if (!icon_inside(u, v)) continue;
      // Sky fading to a warm horizon over a dirt hill with a lit crest.
      const float hill = 0.74f + 0.06f * std::cos((u - 0.3f) * 5.0f);
      if (v > hill) {
        const float lit = v < hill + 0.025f ? 1.25f : 1.0f;
        put(&p, x, y, 128 * lit, 84 * lit, 48 * lit);
      } else {
        put(&p, x, y, 70 + 150 * v, 130 + 60 * v, 225 - 120 * v);
      }
    }
  // The bike in the air, nose up: wheels, frame, then the rider.
  auto at = [&](float u) { return u * n; };
  icon_wheel(&p, 0.31f, 0.60f, 0.15f);
  icon_wheel(&p, 0.71f, 0.50f, 0.15f);
  const float orange[3] = {245, 112, 20};
  line(&p, at(0.31f), at(0.60f), at(0.47f), at(0.42f), at(0.05f), orange[0], orange[1], orange[2]);
  line(&p, at(0.47f), at(0.42f), at(0.62f), at(0.36f), at(0.06f), orange[0], orange[1], orange[2]);
  line(&p, at(0.62f), at(0.36f), at(0.71f), at(0.50f), at(0.04f), 200, 200, 205);
  line(&p, at(0.31f), at(0.60f), at(0.52f), at(0.52f), at(0.04f), 60, 60, 64);
  line(&p, at(0.45f), at(0.38f), at(0.49f), at(0.25f), at(0.07f), 240, 240, 245);
  line(&p, at(0.49f), at(0.27f), at(0.61f), at(0.32f), at(0.04f), 240, 240, 245);
  fill_ellipse(&p, at(0.51f), at(0.19f), at(0.065f), at(0.065f), 225, 40, 40);
  return p;
}

}  // namespace

Picture picture_normal_map(const std::vector<float>& heights, int width, int height, int tile, float strength) {
  Picture p;
  p.width = width;
  p.height = height;
  p.depth = 3;
  p.pixels.resize(size_t(width) * height * 3);
  const auto at = [&](int x, int y) { return heights[size_t(y) * width + x]; };
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      // Central differences, one-sided at a tile's edge.
      const int x0 = x / tile * tile, y0 = y / tile * tile;
      const int xl = std::max(x - 1, x0), xr = std::min(x + 1, std::min(x0 + tile, width) - 1);
      const int yu = std::max(y - 1, y0), yd = std::min(y + 1, std::min(y0 + tile, height) - 1);
      const float dx = xr > xl ? (at(xr, y) - at(xl, y)) / float(xr - xl) : 0;
      const float dy = yd > yu ? (at(x, yd) - at(x, yu)) / float(yd - yu) : 0;
      const float n[3] = {dx * strength, -dy * strength, 1};
      const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      uint8_t* out = &p.pixels[(size_t(y) * width + x) * 3];
      for (int k = 0; k < 3; k++) out[k] = uint8_t(std::clamp(std::lround((n[k] / length + 1) * 127.5f), 0L, 255L));
    }
  return p;
}

float picture_noise(float x, float y, int period, int salt) {
  int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  float fx = x - x0, fy = y - y0;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float a = lattice(x0, y0, period, salt), b = lattice(x0 + 1, y0, period, salt);
  float c = lattice(x0, y0 + 1, period, salt), d = lattice(x0 + 1, y0 + 1, period, salt);
  return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

void pictures_add_sky(const SkyDesign& sky, DataSet* set) {
  // Side faces run around the horizon: north, east, south, west, each from its first corner to
  // its fourth, so each face's right edge meets the next one's left edge.
  const float corners[5][3] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {-1, 0, -1}};
  const char* faces[4] = {"n", "e", "s", "w"};
  char name[256];
  for (int f = 0; f < 4; f++) {
    snprintf(name, sizeof name, "%s-%s.ppm", sky.prefix, faces[f]);
    add_ppm(set, name, sky_face(sky, corners[f], corners[f + 1], 0, SKY_SIDE_SIZE));
  }
  // The zenith is a smooth gradient with no clouds: the game would reduce a larger face to this
  // size on every load (and say so on the console), so it is made at that size.
  snprintf(name, sizeof name, "%s-u.ppm", sky.prefix);
  add_ppm(set, name, sky_face(sky, corners[0], corners[0], 1, SKY_UP_SIZE));
  snprintf(name, sizeof name, "%s-env.ppm", sky.prefix);
  add_ppm(set, name, sky_env(sky));
}

void picture_tile_colour(int tile, uint8_t rgb[3]) {
  const TileLook& look = TILE_LOOKS[std::clamp(tile, 0, TILE_KINDS - 1)];
  for (int k = 0; k < 3; k++) rgb[k] = byte(look.base[k]);
}

void pictures_add_assets(DataSet* set) {
  for (int t = 0; t < TILE_KINDS; t++) {
    const TileLook& l = TILE_LOOKS[t];
    add_png(set, l.name, ground_tile(l));
  }
  add_png(set, "roost.png", roost());
  add_png(set, "decals/start-line.png", start_line_decal());
  add_png(set, "decals/tyre-marks.png", tyre_marks_decal());
  add_png(set, "title.png", title_picture());
  add_png(set, "tach.png", tach_picture());
  add_png(set, "shifter.png", shifter_picture());
  add_png(set, "pitboard.png", pitboard_picture());
  add_png(set, "sky/flare.png", flare());
  add_png(set, "objects/tree1.png", tree(true));
  add_png(set, "objects/tree2.png", tree(false));
  for (int k = 0; k < 3; k++) {
    char name[64];
    snprintf(name, sizeof name, "objects/banner%d.png", k + 1);
    add_png(set, name, banner(k));
  }
  add_png(set, "objects/crowd.png", crowd());
  add_png(set, "objects/haybale.png", haybale_texture());
  add_png(set, "objects/haybale_norm.png", haybale_normal_map());
  add_png(set, "objects/haybale_spec.png", haybale_spec_map());
  dataset_add_text(set, "objects/haybale.vm", haybale_model());
  const float board[3] = {250, 250, 250}, green[3] = {30, 170, 60}, white[3] = {250, 250, 250},
              yellow[3] = {250, 220, 20}, blue[3] = {30, 80, 220};
  add_png(set, "objects/starter0.png", person(POSE_BOARD_UP, board));
  add_png(set, "objects/starter1.png", person(POSE_BOARD_SIDE, board));
  add_png(set, "objects/starter2.png", person(POSE_BOARD_DOWN, board));
  add_png(set, "objects/starter3.png", person(POSE_WALK, board));
  add_png(set, "objects/starter4.png", person(POSE_STAND, board));
  add_png(set, "objects/finish0.png", flagger_waving(0, green, false));
  add_wave(set, "objects/finish1", blue, false);
  add_wave(set, "objects/finish2", white, false);
  add_wave(set, "objects/finish3", white, true);
  add_png(set, "objects/flagger_idle.png", flagger_standing());
  add_wave(set, "objects/flagger_wave", yellow, false);
}

Picture picture_track_map(const Course& course, const Ground& ground, int size) {
  Picture p = blank(size, size, 4);
  const int P = ground.size;
  const int TILES = ground.tiles;
  const SurfaceDesign& surface = ground.design->surface;
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      int tc = x * TILES / size, tr = y * TILES / size;
      const GroundKind tile = ground_tile_kind(ground, tc, tr);
      uint8_t c[3];
      picture_tile_colour(tile, c);
      bool track = tile == surface.track || tile == surface.track_alt || tile == surface.berm || tile == surface.pad ||
                   tile == TILE_SAND;
      int col = std::min(P - 1, (2 * tc + 1)), row = std::min(P - 1, (2 * tr + 1));
      float h = ground.heights[static_cast<size_t>(row) * P + col];
      float lift = 1 + h * 0.012f;
      put(&p, x, y, c[0] * lift, c[1] * lift, c[2] * lift, track ? 255 : 96);
    }
  }
  // Finish line in white across the track, the gate in black.
  const CourseSample& f = course_at(course.loop, course.finish_s, true);
  float scale = size / ground.extent;
  for (float u = -f.width * 0.5f; u <= f.width * 0.5f; u += 1)
    put(&p, static_cast<int>((f.x + f.dz * u) * scale), static_cast<int>((f.z - f.dx * u) * scale), 255, 255, 255, 255);
  float half = COURSE_GATE_PIECES * COURSE_GATE_SPACING * 0.5f;
  for (float u = -half; u <= half; u += 1)
    put(&p, static_cast<int>((course.gate_x + u) * scale), static_cast<int>(course.gate_z * scale), 0, 0, 0, 255);
  return p;
}

Picture picture_overview(const Course& course, const Ground& ground, const std::vector<uint8_t>& shading,
                         const DataSet& set, int size) {
  Picture p = blank(size, size, 3);
  const int P = ground.size;
  const int TILES = ground.tiles;
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      int col = std::min(P - 1, x * (P - 1) / size), row = std::min(P - 1, y * (P - 1) / size);
      const GroundKind tile = ground_tile_kind(ground, std::min(col / 2, TILES - 1), std::min(row / 2, TILES - 1));
      uint8_t c[3];
      picture_tile_colour(tile, c);
      const uint8_t* s = &shading[(static_cast<size_t>(row) * P + col) * 3];
      float grain = 0.9f + 0.2f * lattice(x, y, size, 3);
      put(&p, x, y, c[0] * s[0] / 128.0f * grain, c[1] * s[1] / 128.0f * grain, c[2] * s[2] / 128.0f * grain);
    }
  }
  float scale = size / ground.extent;
  const std::string dir = ground.design->dir;
  // Objects as seen from above: tree crowns with a shadow to the north-west, banners, bales.
  std::string text;
  if (const DataFile* f = dataset_find(set, dir + "/billboards")) text.assign(f->bytes.begin(), f->bytes.end());
  float x, h, z, height, aspect;
  char name[1024];
  int used = 0;
  for (const char* at = text.c_str(); sscanf(at, " [ %f %f %f ] %f %f %1023s %n", &x, &h, &z, &height, &aspect, name, &used) == 6; at += used) {
    float radius = height * aspect * 0.5f * scale;
    if (strstr(name, "tree")) {
      fill_ellipse(&p, (x - height * 0.45f) * scale, (z - height * 0.35f) * scale, radius, radius, 40, 55, 30);
      fill_ellipse(&p, x * scale, z * scale, radius, radius, 45, 95, 35);
      fill_ellipse(&p, (x + radius * 0.25f / scale) * scale, (z + radius * 0.25f / scale) * scale, radius * 0.6f, radius * 0.6f, 60, 120, 45);
    } else {
      fill_ellipse(&p, x * scale, z * scale, 2, 2, 230, 40, 30);
    }
  }
  text.clear();
  if (const DataFile* f = dataset_find(set, dir + "/statues")) text.assign(f->bytes.begin(), f->bytes.end());
  char model[1024], texture[1024], shape[1024];
  for (const char* at = text.c_str();
       sscanf(at, " [ %f %f %f ] %f %1023s %1023s %1023s %n", &x, &h, &z, &height, model, texture, shape, &used) == 7; at += used)
    fill_ellipse(&p, x * scale, z * scale, 1.5f, 1.5f, 225, 195, 110);
  const CourseSample& f = course_at(course.loop, course.finish_s, true);
  for (float u = -f.width * 0.5f; u <= f.width * 0.5f; u += 0.5f)
    fill_ellipse(&p, (f.x + f.dz * u) * scale, (f.z - f.dx * u) * scale, 1.2f, 1.2f, 255, 255, 255);
  for (int k = 0; k < COURSE_GATE_PIECES; k++) {
    float gx = course.gate_x + (k - (COURSE_GATE_PIECES - 1) * 0.5f) * COURSE_GATE_SPACING;
    fill_ellipse(&p, gx * scale, (course.gate_z - 3) * scale, 1.0f, 1.5f, k % 2 ? 250 : 20, k % 2 ? 250 : 20, k % 2 ? 250 : 20);
  }
  return p;
}

std::vector<uint8_t> picture_png(const Picture& picture) {
  std::vector<uint8_t> bytes;
  image_encode_png(picture.pixels.data(), picture.width, picture.height, picture.depth, bytes);
  return bytes;
}

Picture picture_icon(int size) {
  const int k = ICON_SUPERSAMPLE;
  const Picture large = icon_large(size * k);
  Picture p = blank(size, size, 4);
  // Averaged with alpha weighting, so the transparent outside does not darken the edge.
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      float sum[4] = {0, 0, 0, 0};
      for (int j = 0; j < k; j++)
        for (int i = 0; i < k; i++) {
          const uint8_t* o = &large.pixels[((size_t(y) * k + j) * large.width + size_t(x) * k + i) * 4];
          for (int c = 0; c < 3; c++) sum[c] += o[c] * float(o[3]);
          sum[3] += o[3];
        }
      if (sum[3] > 0) put(&p, x, y, sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], sum[3] / (k * k));
    }
  return p;
}
