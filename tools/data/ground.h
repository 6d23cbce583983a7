// A track's ground: its natural terrain with the course cut and built into it, the ground-tile
// map and the cast shadows of the track's sun.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/data/course.h"
#include "tools/data/track_design.h"

// What the course puts at a grid point: which path is nearest and where on it.
struct GroundNear {
  float dist2;  // squared distance to the centre line (ft^2); large when none is near
  float s;      // distance along that path (ft)
  float lat;    // signed distance from the centre line, > 0 on the rider's left (ft)
};

struct Ground {
  const TrackDesign* design;
  // The grid: P = size samples a side, `spacing` ft apart, `tiles` tile-map cells a side.
  int level, size, tiles;
  float spacing, extent;           // ft
  float min_height, max_height;    // the height code range (ft)
  std::vector<float> heights;      // P * P, row-major, ft
  std::vector<uint16_t> codes;     // the same quantised into the file's code range
  std::vector<uint8_t> tilemap;    // tiles^2 indices into the design's tile list
  std::vector<uint8_t> shadow;     // P * P, 0 = lit, 255 = fully in shadow
  std::vector<GroundNear> loop_near, start_near;  // P * P each
};

// The undisturbed ground at (x, z), ft.
float ground_natural_height(const GroundDesign& design, float x, float z);

// Builds heights, codes and the tile map for the track's course.
void ground_build(const TrackDesign& design, const Course& course, Ground* ground);

// The tile kind of a tile-map cell.
GroundKind ground_tile_kind(const Ground& ground, int tile_col, int tile_row);

// Height at (x, z) on the quantised field, interpolated over the cell's triangles the way the
// game samples it.
float ground_height_at(const Ground& ground, float x, float z);

// Casts shadows of the sun direction (unit vector toward the sun) over the field.
void ground_cast_shadows(Ground* ground, const float sun[3]);

// Distance from the track edge at a grid point: < 0 on the track, > 0 outside (ft).
float ground_edge_distance(const Course& course, const Ground& ground, int col, int row);
