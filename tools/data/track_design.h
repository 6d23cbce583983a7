// Every generated track as data: its course, the land it lies in, its surfaces, light and sky
// and what stands beside it. One builder makes every track's files from these.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/data/course.h"

// Ground tile kinds the generator paints; a track's tile list picks which it uses and in what
// order its tileinfo holds them.
enum GroundKind : uint8_t {
  TILE_DIRT,         // groomed loam
  TILE_BERM,         // loose dirt pushed up in the bends
  TILE_GRASS,
  TILE_HARDPACK,     // the start pad
  TILE_DIRT_ALT,
  TILE_GRASS_ALT,
  TILE_SAND,         // deep loose sand: little grip, ruts fast
  TILE_PACKED,       // hard-packed stadium clay
  TILE_PACKED_ALT,
  TILE_CONCRETE,     // the stadium's floor round the track and its stands
  TILE_KINDS,
};

// A Gaussian hill of the natural ground (ft).
struct GroundHill {
  float x, z, radius, height;
};

// The land before the course is cut in, and the height field's grid.
struct GroundDesign {
  int level;                     // P = 2^(level + 1) + 1 samples a side
  float spacing;                 // ft between samples
  float min_height, max_height;  // the file's height code range (ft)
  std::vector<GroundHill> hills;
  float waves[2];                // ft of the two gentle swells over the whole field
  float edge_rise, edge_reach;   // land rising this much toward the field's edges, over this reach
  float flat_x, flat_z, flat_radius, flat_blend;  // the start area graded flat at 0 ft
  // A stadium: a floor at 0 ft inside this rectangle (x0, z0, x1, z1) and stands rising
  // `stands_height` ft over `stands_reach` ft outside it. Height 0: no stadium.
  float floor[4];
  float stands_height, stands_reach;
};

// Which tile each part of the ground gets, as kinds, and the order of the track's tiles.
struct SurfaceDesign {
  std::vector<GroundKind> tiles;  // the tileinfo's tiles in order; the tile map holds indices into it
  GroundKind track, track_alt, berm, pad, outside, outside_alt;
  GroundKind stands;  // a stadium's stands
  // A stretch of the loop laid with sand: on the straight leaving corner `sand_segment`, from
  // `sand_from` to `sand_to` ft along it. -1: none.
  int sand_segment;
  float sand_from, sand_to;
};

// The sky's colours: haze at the horizon, the zenith, the ground colour seen below the horizon
// and how much it darkens further down, and the share of cloud in the band over the horizon.
struct SkyDesign {
  const char* prefix;  // the faces are PREFIX-n.ppm ... PREFIX-u.ppm and PREFIX-env.ppm
  float horizon[3], zenith[3], below[3], below_drop[3];
  float cloud_threshold;  // 0.55 scattered clouds; higher fewer
};

struct LightDesign {
  float sun[3];  // toward the sun, normalised when used
  float sun_color[3], ambient[3], global_ambient[3];
  float fog[3], fog_density;
  SkyDesign sky;
};

// A place beside the loop: `s` ft along it, on the rider's left (side 1) or right (-1).
struct TrackSpot {
  float s, side;
};

struct ObjectsDesign {
  std::vector<TrackSpot> cameras;       // TV cameras, 45 ft off the centre line
  std::vector<TrackSpot> banner_runs;   // five banners each, 60 ft apart
  int tree_candidates;                  // scattered tree places tried over the field (groves keep some)
  float bale_curvature;                 // hay bales on the outside of bends tighter than this (1/ft)
  float bale_gap;                       // ft from the track's edge out to the bales
  bool stadium;                         // banners along the floor's walls and a crowd on the stands
};

struct TrackDesign {
  const char* dir;   // the track's directory name
  const char* name;  // display name
  CourseDesign course;
  GroundDesign ground;
  SurfaceDesign surface;
  LightDesign light;
  ObjectsDesign objects;
  std::vector<float> start_checkpoints;  // ft along the start straight, for the first lap
};

// Every generated track, the default "rabbithill" first.
const std::vector<TrackDesign>& track_designs();
// The design of a track by its directory name, or null for a track we did not make.
const TrackDesign* track_design_find(const char* dir);
