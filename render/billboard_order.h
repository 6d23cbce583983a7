// The order in which one frame draws the track's billboards: keyed by depth along the camera's
// back axis, the ones in front of the camera listed farthest first, then regrouped so that
// billboards of one texture follow each other where no other billboard between them stands in
// the way. No GL, so the order is tested without a window.
#pragma once

#include <cstdint>

struct Billboard;

// Billboards one frame can list (the roost pool's 2000 and the track's own); billboards past
// this many in front of the camera are left out of the frame.
constexpr int BILLBOARD_DRAW_MAX = 16384;
// The regrouping window a new game starts with.
constexpr int BILLBOARD_LOOKAHEAD_DEFAULT = 8;

// The camera a list is made for.
struct BillboardCamera {
  float pos[3];
  // Rotation, row-major; its columns are the camera's right, up and back axes in the world.
  float rot[9];
  // Regrouping window: a billboard up to window - 1 places further on may move up to join one
  // of its texture; 1 or less keeps the plain farthest-first order.
  int window;
  // The roost pool's billboards: their keys are taken aspect * height nearer the camera.
  int32_t lifted_first, lifted_count;
};

// One listed billboard, with its foot points left and right as seen from the camera (x, z
// relative to the camera, ft) for the overlap test of the regrouping.
struct BillboardEntry {
  int32_t billboard;  // index in the billboard table
  int texture;
  float left[2], right[2];
};

struct BillboardList {
  int count;
  // The horizontal right vector every quad of the frame is spanned along (unit length).
  float right[3];
  BillboardEntry entries[BILLBOARD_DRAW_MAX];
  int32_t keys[BILLBOARD_DRAW_MAX], indices[BILLBOARD_DRAW_MAX];
  int32_t scratch_keys[BILLBOARD_DRAW_MAX], scratch_indices[BILLBOARD_DRAW_MAX];
};

// True when h and i cover a common direction from the camera in the x-z plane: each one's
// left foot lies left of the other's right foot.
bool billboard_feet_overlap(const BillboardEntry& h, const BillboardEntry& i);

// Regroups a farthest-first list by texture: for each place p, the nearest later entry within
// window - 1 places that has p's texture moves up to p + 1 when it overlaps none of the entries
// it passes. Costs up to count * window steps.
void billboards_regroup(BillboardEntry* entries, int count, int window);

// Writes every billboard's sort_key and makes the frame's list of the billboards that have a
// texture and alpha and lie in front of the camera plane (key below the camera's own), farthest
// first, regrouped. Empty when the camera looks straight up or down (no horizontal right
// vector to span the quads along). Returns the list's length. Allocates nothing.
int billboards_order(Billboard* billboards, int count, const BillboardCamera& camera, BillboardList& list);
