// The files of a generated track.
#include "tools/data/track_files.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "render/image.h"
#include "tools/data/pictures.h"
#include "track/cameras.h"
#include "track/lighting.h"
#include "track/terrain.h"

namespace {

constexpr float CHECKPOINT_SPACING = 90.0f;  // ft along the loop, about
constexpr float CHECKPOINT_MARGIN = 6.0f;    // ft of radius beyond the track's half width

std::string path(const TrackDesign& design, const char* name) { return std::string(design.dir) + "/" + name; }

// Deterministic 0..1 from an integer sequence (objects' scatter).
float scatter(uint32_t k, uint32_t salt) {
  uint32_t h = k * 2654435761u ^ (salt + 0x9e3779b9u) * 40503u;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return (h & 0xffffff) / 16777216.0f;
}

// Each tile kind's description. Friction falls off as the tyre slides faster; loose berm dirt
// grips well at low slip but gives way and erodes more; grass is slippery and hardly ruts; the
// start pad is hard; sand drags, grips little and ruts deep; stadium clay is packed hard and
// grips well. Roost: clods thrown back at about half the tyre's speed, so the spray stays below
// a few rider heights.
const char* const TILE_TEXTS[TILE_KINDS] = {
    "name dirt\n"
    "texture @ground/dirt.png\n"
    "friction 1.15 2\n"
    "friction 1.0 10\n"
    "friction 0.85 30\n"
    "roll_resist 6 16 1\n"
    "roost count=10 size=0.4 grow=0.3 vscale=0.55 randomize=6 r=92 g=68 b=47 a=255 fade_a=-256\n"
    "erode_depth 1\n"
    "erode_radius 4\n"
    "addtile\n",
    "name berm\n"
    "texture @ground/berm.png\n"
    "friction 1.2 2\n"
    "friction 0.95 10\n"
    "friction 0.75 30\n"
    "roll_resist 9 22 1\n"
    "roost count=16 size=0.45 grow=0.4 vscale=0.6 randomize=6 r=84 g=60 b=41 a=255 fade_a=-192\n"
    "erode_depth 1.6\n"
    "erode_displacement 3\n"
    "erode_radius 4.5\n"
    "erode_limit 0 1 1\n"
    "erode_limit 1.5 0 0\n"
    "addtile\n",
    "name grass\n"
    "texture @ground/grass.png\n"
    "friction 0.85 2\n"
    "friction 0.65 10\n"
    "friction 0.55 30\n"
    "roll_resist 8 20 1\n"
    "roost count=5 size=0.2 vscale=0.5 randomize=5 r=70 g=100 b=45 a=255 fade_a=-256\n"
    "erode_depth 0.25\n"
    "erode_displacement 0.5\n"
    "erode_limit 0 1 1\n"
    "erode_limit 0.3 0 0\n"
    "addtile\n",
    "name hardpack\n"
    "texture @ground/hardpack.png\n"
    "friction 1.1 2\n"
    "friction 0.95 15\n"
    "roll_resist 4 12 1\n"
    "roost count=4 size=0.2 r=150 g=130 b=105 a=255 fade_a=-384\n"
    "erode_depth 0.2\n"
    "erode_limit 0 1 1\n"
    "erode_limit 0.25 0 0\n"
    "addtile\n",
    "name dirt-alt1\n"
    "texture @ground/dirt-alt1.png\n"
    "friction 1.15 2\n"
    "friction 1.0 10\n"
    "friction 0.85 30\n"
    "roll_resist 6 16 1\n"
    "roost count=10 size=0.4 grow=0.3 vscale=0.55 randomize=6 r=88 g=65 b=45 a=255 fade_a=-256\n"
    "erode_depth 1\n"
    "erode_radius 4\n"
    "addtile\n",
    "name grass-alt1\n"
    "texture @ground/grass-alt1.png\n"
    "friction 0.85 2\n"
    "friction 0.65 10\n"
    "friction 0.55 30\n"
    "roll_resist 8 20 1\n"
    "roost count=5 size=0.2 vscale=0.5 randomize=5 r=80 g=105 b=50 a=255 fade_a=-256\n"
    "erode_depth 0.25\n"
    "erode_displacement 0.5\n"
    "erode_limit 0 1 1\n"
    "erode_limit 0.3 0 0\n"
    "addtile\n",
    "name sand\n"
    "texture @ground/sand.png\n"
    "friction 0.95 2\n"
    "friction 0.78 10\n"
    "friction 0.62 30\n"
    "roll_resist 14 32 1\n"
    "roost count=18 size=0.3 grow=0.6 vscale=0.7 randomize=8 r=196 g=172 b=128 a=255 fade_a=-192\n"
    "erode_depth 2.2\n"
    "erode_displacement 3.5\n"
    "erode_radius 5\n"
    "erode_limit 0 1 1\n"
    "erode_limit 2 0 0\n"
    "addtile\n",
    "name packed\n"
    "texture @ground/packed.png\n"
    "friction 1.2 2\n"
    "friction 1.05 10\n"
    "friction 0.9 30\n"
    "roll_resist 5 14 1\n"
    "roost count=8 size=0.35 grow=0.3 vscale=0.5 randomize=6 r=104 g=66 b=48 a=255 fade_a=-256\n"
    "erode_depth 0.6\n"
    "erode_radius 3.5\n"
    "erode_limit 0 1 1\n"
    "erode_limit 0.8 0 0\n"
    "addtile\n",
    "name packed-alt1\n"
    "texture @ground/packed-alt1.png\n"
    "friction 1.2 2\n"
    "friction 1.05 10\n"
    "friction 0.9 30\n"
    "roll_resist 5 14 1\n"
    "roost count=8 size=0.35 grow=0.3 vscale=0.5 randomize=6 r=98 g=62 b=45 a=255 fade_a=-256\n"
    "erode_depth 0.6\n"
    "erode_radius 3.5\n"
    "erode_limit 0 1 1\n"
    "erode_limit 0.8 0 0\n"
    "addtile\n",
    "name concrete\n"
    "texture @ground/concrete.png\n"
    "friction 0.9 2\n"
    "friction 0.7 15\n"
    "roll_resist 3 10 1\n"
    "roost count=2 size=0.15 r=150 g=150 b=145 a=255 fade_a=-384\n"
    "erode_depth 0\n"
    "erode_limit 0 0 0\n"
    "addtile\n",
};

std::string tileinfo_text(const TrackDesign& design) {
  std::string t;
  for (GroundKind kind : design.surface.tiles) t += TILE_TEXTS[kind];
  return t;
}

std::string lighting_text(const TrackDesign& design) {
  const TrackLight l = track_light(design);
  const LightDesign& d = design.light;
  std::string t;
  text_printf(&t, "sun_vector [%f %f %f]\n", l.sun[0], l.sun[1], l.sun[2]);
  text_printf(&t, "sun_color [%f %f %f]\n", l.sun_color[0], l.sun_color[1], l.sun_color[2]);
  text_printf(&t, "ambient [%f %f %f]\n", l.ambient[0], l.ambient[1], l.ambient[2]);
  text_printf(&t, "global_ambient [%f %f %f]\n", d.global_ambient[0], d.global_ambient[1], d.global_ambient[2]);
  for (const char* face : {"n", "e", "s", "w", "u"}) text_printf(&t, "sky_%s @%s-%s.ppm\n", face, d.sky.prefix, face);
  text_printf(&t, "sky_env @%s-env.ppm\n", d.sky.prefix);
  // The sun's flare: a bright halo on the sun and two ghosts along the line through the centre.
  t += "flare_element [0.000000 0.000000] [1.000000 0.950000 0.850000] 0.350000 @sky/flare.png\n";
  t += "flare_element [-0.400000 -0.400000] [0.400000 0.500000 0.600000] 0.080000 @sky/flare.png\n";
  t += "flare_element [-0.800000 -0.800000] [0.500000 0.400000 0.300000] 0.120000 @sky/flare.png\n";
  text_printf(&t, "flare_vector [%f %f %f]\n", l.sun[0], l.sun[1], l.sun[2]);
  text_printf(&t, "fog [%f %f %f] %f\n", d.fog[0], d.fog[1], d.fog[2], d.fog_density);
  t += "near_plane 0.250000\nfar_plane 6000.000000\n";
  return t;
}

// Point beside the loop at distance s, `side` ft to the rider's left (negative: right).
void beside(const Course& course, float s, float side, float* x, float* z) {
  const CourseSample& q = course_at(course.loop, s, true);
  *x = q.x + q.dz * side;
  *z = q.z - q.dx * side;
}

// What a TV camera frames at its target: the half-size (ft) its automatic field of view keeps
// in the picture there.
constexpr float CAMERA_FRAMED_SIZE = 14.0f;
constexpr float CAMERA_OFFSET = 45.0f;  // ft off the centre line
constexpr float CAMERA_HEIGHT = 18.0f;  // ft above the ground
// Spacing (ft) of the points along the course a camera's sight lines are drawn to.
constexpr float SIGHT_STEP = 10.0f;

// A TV camera's place and the checkpoints at which it takes over.
struct CameraPlace {
  float x, z;
  std::vector<int> gates;
};

// Cameras stand on the outside of the course at the design's places along the loop; each takes
// over at the checkpoints nearest to it.
std::vector<CameraPlace> camera_places(const TrackDesign& design, const Course& course, const TrackTiming& timing) {
  std::vector<CameraPlace> places;
  for (const TrackSpot& spot : design.objects.cameras) {
    if (spot.s >= course.loop_length) continue;
    CameraPlace place{};
    beside(course, spot.s, spot.side * CAMERA_OFFSET, &place.x, &place.z);
    places.push_back(place);
  }
  if (places.empty()) return places;
  for (size_t k = 0; k < timing.checkpoints.size() && k < GATE_CAMERA_COUNT; k++) {
    const TrackCheckpoint& c = timing.checkpoints[k];
    size_t best = 0;
    float best_d = 1e30f;
    for (size_t i = 0; i < places.size(); i++) {
      float d = std::hypot(places[i].x - c.x, places[i].z - c.z);
      if (d < best_d) best_d = d, best = i;
    }
    places[best].gates.push_back(static_cast<int>(k));
  }
  return places;
}

std::string cameras_text(const std::vector<CameraPlace>& places) {
  std::string t;
  for (const CameraPlace& place : places) {
    text_printf(&t, "fov 50.000000\nautofovsize %f\n", CAMERA_FRAMED_SIZE);
    if (!place.gates.empty()) {
      t += "gate";
      for (int g : place.gates) text_printf(&t, " %d", g);
      t += "\n";
    }
    text_printf(&t, "addcamera %f %f %f\n", place.x, CAMERA_HEIGHT, place.z);
  }
  return t;
}

// What one camera must see: the ground from it to a point of the course, widening to the framed
// size at the point.
struct Sight {
  float x, z, tx, tz;
};

// Every camera's sight lines: from the checkpoint where it takes over, along the ride to the
// next checkpoint of the lap, every SIGHT_STEP ft.
std::vector<Sight> camera_sights(const std::vector<CameraPlace>& places, const TrackTiming& timing) {
  std::vector<int> camera_of(timing.checkpoints.size(), -1);
  for (size_t i = 0; i < places.size(); i++)
    for (int g : places[i].gates) camera_of[static_cast<size_t>(g)] = static_cast<int>(i);
  // The legs of the ride: through the first lap, on into the normal lap and round it.
  std::vector<std::pair<int, int>> legs;
  for (size_t i = 0; i + 1 < timing.first_lap.size(); i++) legs.push_back({timing.first_lap[i], timing.first_lap[i + 1]});
  if (!timing.first_lap.empty() && !timing.normal_lap.empty()) legs.push_back({timing.first_lap.back(), timing.normal_lap[0]});
  for (size_t i = 0; i < timing.normal_lap.size(); i++)
    legs.push_back({timing.normal_lap[i], timing.normal_lap[(i + 1) % timing.normal_lap.size()]});
  std::vector<Sight> sights;
  for (const auto& [a, b] : legs) {
    if (camera_of[static_cast<size_t>(a)] < 0) continue;
    const CameraPlace& place = places[static_cast<size_t>(camera_of[static_cast<size_t>(a)])];
    const TrackCheckpoint &from = timing.checkpoints[static_cast<size_t>(a)], &to = timing.checkpoints[static_cast<size_t>(b)];
    const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(to.x - from.x, to.z - from.z) / SIGHT_STEP)));
    for (int k = 0; k <= steps; k++) {
      const float u = static_cast<float>(k) / steps;
      sights.push_back({place.x, place.z, from.x + (to.x - from.x) * u, from.z + (to.z - from.z) * u});
    }
  }
  return sights;
}

// True when an upright object of this radius at (x, z) stands in a camera's view of its stretch.
bool in_sight(const std::vector<Sight>& sights, float x, float z, float radius) {
  for (const Sight& s : sights) {
    const float lx = s.tx - s.x, lz = s.tz - s.z;
    const float length2 = lx * lx + lz * lz;
    const float u = length2 > 0 ? std::clamp(((x - s.x) * lx + (z - s.z) * lz) / length2, 0.0f, 1.0f) : 0.0f;
    const float across = std::hypot(x - (s.x + lx * u), z - (s.z + lz * u));
    if (across < radius + CAMERA_FRAMED_SIZE * u) return true;
  }
  return false;
}

std::string timing_text(const Course& course, const TrackTiming& timing) {
  std::string t = "startinggate:\n";
  for (int k = 0; k < COURSE_GATE_PIECES; k++) {
    float x = course.gate_x + (k - (COURSE_GATE_PIECES - 1) * 0.5f) * COURSE_GATE_SPACING;
    // The pad lies at 0 ft, so the height reads the same as a position or a height above it.
    text_printf(&t, "[%f %f %f] %f\n", x, 0.0f, course.gate_z, 0.0f);
  }
  t += "checkpoints:\n";
  for (const TrackCheckpoint& c : timing.checkpoints) {
    text_printf(&t, "%f [%f %f %f] [%f %f %f]\n", c.radius, c.x, c.y, c.z, c.dx, 0.0f, c.dz);
  }
  t += "firstlap:\n";
  for (int i : timing.first_lap) text_printf(&t, "%d ", i);
  t += "\nnormallap:\n";
  for (int i : timing.normal_lap) text_printf(&t, "%d ", i);
  t += "\n";
  return t;
}

// Ground decals: the painted start line along the gate, and tyre marks where the bikes brake
// into the first turn and drive out of it, laid along the line of travel.
std::string decals_text(const Course& course) {
  std::string t;
  const float gate_width = COURSE_GATE_PIECES * COURSE_GATE_SPACING;
  // The line runs across the start straight (the decal's width along world x), one foot deep.
  text_printf(&t, "[%f %f] %f %f %f @decals/start-line.png\n", course.gate_x, course.gate_z - 2, 0.0, gate_width,
              1 / gate_width);
  // The first turn: the first stretch of the loop after the start straight joins it that bends.
  const size_t n = course.loop.size();
  size_t first = static_cast<size_t>(course.merge_index);
  for (size_t k = 0; k < n; k++) {
    const CourseSample& q = course.loop[(first + k) % n];
    if (std::fabs(q.curvature) > 1 / 120.0f) {
      first = (first + k) % n;
      break;
    }
  }
  // From 40 ft before the bend to 60 ft into it, every 12 ft, a little to either side of the
  // middle where the lines cross.
  const int per_ft = static_cast<int>(1 / COURSE_SAMPLE_STEP);
  for (int k = -40; k <= 60; k += 12) {
    const CourseSample& q = course.loop[(first + n + static_cast<size_t>(k * per_ft)) % n];
    const float side = ((k / 12) % 2 == 0 ? 1.5f : -2.0f);
    const float x = q.x + q.dz * side, z = q.z - q.dx * side;
    text_printf(&t, "[%f %f] %f %f %f @decals/tyre-marks.png\n", x, z, std::atan2(q.dx, q.dz), 6.0, 3.0);
  }
  return t;
}

// Trees scattered over the grass in loose groves, none in a TV camera's view of its stretch;
// banners along the straights; in a stadium, banners along the floor's walls and the crowd in
// the stands.
std::string billboards_text(const TrackDesign& design, const Course& course, const Ground& ground,
                            const std::vector<Sight>& sights) {
  std::string t;
  const int P = ground.size;
  const float extent = ground.extent;
  for (uint32_t k = 0; k < static_cast<uint32_t>(design.objects.tree_candidates); k++) {
    float x = 60 + scatter(k, 1) * (extent - 120);
    float z = 60 + scatter(k, 2) * (extent - 120);
    // Groves: keep a tree only where a slow field of clumps is high.
    float grove = std::sin(x * 0.013f + 1.1f) * std::sin(z * 0.011f + 0.3f) + 0.5f * std::sin((x - z) * 0.02f);
    if (grove + scatter(k, 3) * 0.6f < 0.95f) continue;
    int c = std::clamp(static_cast<int>(x / ground.spacing), 0, P - 1);
    int r = std::clamp(static_cast<int>(z / ground.spacing), 0, P - 1);
    if (ground_edge_distance(course, ground, c, r) < 40) continue;
    if (std::hypot(x - course.gate_x, z - course.gate_z) < 140) continue;
    float height = 24 + scatter(k, 4) * 18;
    int kind = scatter(k, 5) < 0.6f ? 1 : 2;
    const float aspect = kind == 1 ? 0.7f : 0.5f;
    if (in_sight(sights, x, z, height * aspect * 0.5f)) continue;
    text_printf(&t, "[%f %f %f] %f %f @objects/tree%d.png\n", x, -0.5f, z, height, aspect, kind);
  }
  // Banners on the outside of the long straights, every 60 ft for 240 ft.
  int banner = 0;
  for (const TrackSpot& run : design.objects.banner_runs) {
    for (int k = 0; k < 5; k++) {
      float s = run.s + k * 60;
      if (s >= course.loop_length) break;
      const CourseSample& q = course_at(course.loop, s, true);
      float x, z;
      beside(course, s, run.side * (q.width * 0.5f + 7), &x, &z);
      text_printf(&t, "[%f %f %f] %f %f @objects/banner%d.png\n", x, 0.5f, z, 3.0f, 4.0f, 1 + banner++ % 3);
    }
  }
  if (design.objects.stadium) {
    const GroundDesign& land = design.ground;
    const float x0 = land.floor[0], z0 = land.floor[1], x1 = land.floor[2], z1 = land.floor[3];
    // Banners shoulder to shoulder along the foot of the walls, 12 ft wide.
    const float corners[5][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}, {x0, z0}};
    for (int side = 0; side < 4; side++) {
      const float ax = corners[side][0], az = corners[side][1], bx = corners[side + 1][0], bz = corners[side + 1][1];
      const float length = std::hypot(bx - ax, bz - az);
      for (float u = 6; u < length; u += 12) {
        const float x = ax + (bx - ax) * u / length, z = az + (bz - az) * u / length;
        text_printf(&t, "[%f %f %f] %f %f @objects/banner%d.png\n", x, 0.0f, z, 3.0f, 4.0f, 1 + banner++ % 3);
      }
    }
    // The crowd: rows up the stands, every 30 ft along them, from a third of the way up.
    for (float up = 0.35f; up < 1.0f; up += 0.2f) {
      const float out = land.stands_reach * up;
      const float ring[5][2] = {{x0 - out, z0 - out}, {x1 + out, z0 - out}, {x1 + out, z1 + out}, {x0 - out, z1 + out}, {x0 - out, z0 - out}};
      for (int side = 0; side < 4; side++) {
        const float ax = ring[side][0], az = ring[side][1], bx = ring[side + 1][0], bz = ring[side + 1][1];
        const float length = std::hypot(bx - ax, bz - az);
        for (float u = 15; u < length; u += 30) {
          const float x = ax + (bx - ax) * u / length, z = az + (bz - az) * u / length;
          text_printf(&t, "[%f %f %f] %f %f @objects/crowd.png\n", x, 0.0f, z, 8.0f, 4.0f);
        }
      }
    }
  }
  return t;
}

// Slack (ft) in a hay bale's gap to the track, for the sampling of the centre line.
constexpr float BALE_GAP_SLACK = 0.25f;

// Hay bales on the outside of the tightest berms, turned along the track; none nearer than its
// gap to any other stretch of track, so none stands where the start straight or another part of
// the lap passes a bend's outside (off the gate the pack rode into them there).
std::string statues_text(const TrackDesign& design, const Course& course) {
  std::string t;
  for (size_t i = 0; i < course.loop.size(); i += 24) {  // every 12 ft
    const CourseSample& q = course.loop[i];
    if (std::fabs(q.curvature) < design.objects.bale_curvature) continue;
    // Outside of the bend: to the right of a left turn.
    float side = q.curvature > 0 ? -1.0f : 1.0f;
    float off = q.width * 0.5f + design.objects.bale_gap;
    float x = q.x + q.dz * side * off, z = q.z - q.dx * side * off;
    if (course_edge_distance(course, x, z) < design.objects.bale_gap - BALE_GAP_SLACK) continue;
    float yaw = std::atan2(-q.dz, q.dx);  // the bale's long side along the direction of travel
    text_printf(&t, "[%f %f %f] %f @objects/haybale.vm @objects/haybale.png @objects/haybale.shp\n", x, 0.0f, z, yaw);
  }
  return t;
}

std::string flaggers_text(const Course& course, const TrackTiming& timing) {
  std::string t;
  // The starter stands right of the gate and walks off it when the gate drops.
  float gx = course.gate_x + COURSE_GATE_PIECES * COURSE_GATE_SPACING * 0.5f + 12;
  text_printf(&t, "[%f %f %f] [%f %f %f] %f %f %f\n", gx, 0.0f, course.gate_z - 6, gx + 10, 0.0f, course.gate_z + 4, 6.0f,
              0.5f, 1.5f);
  t += "@objects/starter0.png @objects/starter1.png @objects/starter2.png @objects/starter3.png @objects/starter4.png\n";
  float fx, fz;
  const CourseSample& f = course_at(course.loop, course.finish_s, true);
  beside(course, course.finish_s, -(f.width * 0.5f + 8), &fx, &fz);
  text_printf(&t, "[%f %f %f] %f %f\n", fx, 0.0f, fz, 8.0f, 0.5f);
  t += "@objects/finish0.png @objects/finish1.seq @objects/finish2.seq @objects/finish3.seq\n";
  // Course flaggers before each jump's take-off, watching the next four checkpoints.
  for (const CourseFeature& feature : course.features) {
    if (feature.kind == FEATURE_WHOOPS) continue;
    // Where this feature starts, so features sharing a straight each get their own flagger.
    const float start = course.straight_start[feature.segment] + feature.offset;
    const CourseSample& q = course_at(course.loop, start, true);
    float x, z;
    beside(course, start, q.width * 0.5f + 9, &x, &z);
    int near = 0;
    float best = 1e30f;
    for (size_t k = 0; k < timing.checkpoints.size(); k++) {
      float d = std::hypot(timing.checkpoints[k].x - x, timing.checkpoints[k].z - z);
      if (d < best) best = d, near = static_cast<int>(k);
    }
    int last = static_cast<int>(timing.checkpoints.size()) - 1;
    text_printf(&t, "[%f %f %f] %f %f %d %d %d %d @objects/flagger_idle.png @objects/flagger_wave.seq\n", x, 0.0f, z,
                8.0f, 0.5f, near, std::min(near + 1, last), std::min(near + 2, last), std::min(near + 3, last));
  }
  return t;
}

std::vector<uint8_t> terrain_hf_bytes(const Ground& ground) {
  std::string header;
  text_printf(&header, "%d %f %f %f :", ground.level, ground.spacing, ground.min_height, ground.max_height);
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.reserve(bytes.size() + ground.codes.size() * 2);
  for (uint16_t code : ground.codes) {
    bytes.push_back(static_cast<uint8_t>(code & 0xff));
    bytes.push_back(static_cast<uint8_t>(code >> 8));
  }
  return bytes;
}

}  // namespace

TrackLight track_light(const TrackDesign& design) {
  const LightDesign& d = design.light;
  TrackLight l;
  std::copy(std::begin(d.sun), std::end(d.sun), l.sun);
  std::copy(std::begin(d.sun_color), std::end(d.sun_color), l.sun_color);
  std::copy(std::begin(d.ambient), std::end(d.ambient), l.ambient);
  float n = std::sqrt(l.sun[0] * l.sun[0] + l.sun[1] * l.sun[1] + l.sun[2] * l.sun[2]);
  for (float& v : l.sun) v /= n;
  return l;
}

TrackTiming track_timing(const TrackDesign& design, const Course& course, const Ground& ground) {
  TrackTiming timing;
  auto add = [&](const CourseSample& q) {
    float x = q.x, z = q.z;
    timing.checkpoints.push_back({q.width * 0.5f + CHECKPOINT_MARGIN, x, ground_height_at(ground, x, z), z, q.dx, q.dz});
    return static_cast<int>(timing.checkpoints.size()) - 1;
  };
  // On the start straight, while it is still wide.
  for (float s : design.start_checkpoints) timing.first_lap.push_back(add(course_at(course.start, s, false)));
  // The loop, in riding order from just after the finish line round to it.
  int count = static_cast<int>(std::lround(course.loop_length / CHECKPOINT_SPACING));
  float step = course.loop_length / count;
  float merge_s = course.loop[course.merge_index].s;
  for (int k = 1; k <= count; k++) {
    float s = std::fmod(course.finish_s + k * step, course.loop_length);
    int index = add(course_at(course.loop, s, true));
    timing.normal_lap.push_back(index);
    // The first lap joins the loop where the start straight does: from there to the finish.
    float after_merge = std::fmod(s - merge_s + course.loop_length, course.loop_length);
    float finish_after_merge = std::fmod(course.finish_s - merge_s + course.loop_length, course.loop_length);
    if (after_merge > 20 && after_merge <= finish_after_merge + 0.01f) timing.first_lap.push_back(index);
  }
  return timing;
}

void track_add_files(const TrackDesign& design, const Course& course, const Ground& ground, DataSet* set) {
  TrackTiming timing = track_timing(design, course, ground);
  dataset_add_text(set, path(design, "desc"), std::string(design.name) + "\n");
  dataset_add(set, path(design, "terrain.hf"), terrain_hf_bytes(ground));
  dataset_add(set, path(design, "tilemap"), ground.tilemap);
  dataset_add_text(set, path(design, "tileinfo"), tileinfo_text(design));
  dataset_add_text(set, path(design, "lighting"), lighting_text(design));
  const std::vector<CameraPlace> cameras = camera_places(design, course, timing);
  dataset_add_text(set, path(design, "cameras"), cameras_text(cameras));
  dataset_add_text(set, path(design, "timing_gates"), timing_text(course, timing));
  dataset_add_text(set, path(design, "billboards"), billboards_text(design, course, ground, camera_sights(cameras, timing)));
  dataset_add_text(set, path(design, "statues"), statues_text(design, course));
  dataset_add_text(set, path(design, "decals"), decals_text(course));
  dataset_add_text(set, path(design, "flaggers"), flaggers_text(course, timing));
  dataset_add(set, path(design, "map.png"), picture_png(picture_track_map(course, ground, 256)));
}

std::vector<uint8_t> track_add_shading(const TrackDesign& design, const Ground& ground, DataSet* set) {
  const int P = ground.size;
  // Baked with the game's own shading of a grid point, so ground edited later blends in.
  Terrain terrain{};
  if (!terrain_allocate(&terrain, ground.level, ground.spacing, ground.min_height, ground.max_height)) return {};
  std::copy(ground.heights.begin(), ground.heights.end(), terrain.heights);
  std::copy(ground.shadow.begin(), ground.shadow.end(), terrain.shadows);
  const TrackLight l = track_light(design);
  lighting_reset(&lighting);
  std::copy(std::begin(l.sun), std::end(l.sun), lighting.sun_vector);
  std::copy(std::begin(l.sun_color), std::end(l.sun_color), lighting.sun_color);
  std::copy(std::begin(l.ambient), std::end(l.ambient), lighting.ambient);
  std::vector<uint8_t> shading(static_cast<size_t>(P) * P * 3);
  for (int r = 0; r < P; r++) {
    for (int c = 0; c < P; c++) terrain_point_shading(&terrain, c, r, &shading[(static_cast<size_t>(r) * P + c) * 3]);
  }
  terrain_free(&terrain);

  std::vector<uint8_t> ppm, pgm;
  image_encode_ppm(shading.data(), P, P, ppm);
  std::vector<uint8_t> lit(ground.shadow.size());
  for (size_t i = 0; i < lit.size(); i++) lit[i] = static_cast<uint8_t>(255 - ground.shadow[i]);
  image_encode_pgm(lit.data(), P, P, pgm);
  dataset_add(set, path(design, "shadingx2.ppm"), std::move(ppm));
  dataset_add(set, path(design, "shadows.pgm"), std::move(pgm));
  return shading;
}
