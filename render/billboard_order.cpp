// Keys, radix sort and texture regrouping of the frame's billboards.
#include "render/billboard_order.h"

#include <cmath>

#include "render/depth_sort.h"
#include "track/objects.h"

namespace {

// a.x * b.z - b.x * a.z: negative when b lies left of a as seen from above (y up).
float cross(const float a[2], const float b[2]) { return a[0] * b[1] - b[0] * a[1]; }

}  // namespace

// Positions are relative to the camera, so the signs compare directions from it. The two feet
// overlap when h starts left of where i ends and i starts left of where h ends.
bool billboard_feet_overlap(const BillboardEntry& h, const BillboardEntry& i) {
  return cross(i.right, h.left) < 0 && cross(h.right, i.left) < 0;
}

// For textures A B C A and window 4, z = 3 and the second A moves to index 1 (A A B C), unless its
// feet overlap B's or C's. Only an entry at least two places ahead is moved.
void billboards_regroup(BillboardEntry* entries, int count, int window) {
  if (window <= 1) return;
  for (int p = 0; p < count; p++) {
    int z = 0;
    for (int k = 1; k < window && p + k < count; k++) {
      if (entries[p + k].texture == entries[p].texture) {
        z = k;
        break;
      }
    }
    if (z < 2) continue;
    const BillboardEntry h = entries[p + z];
    bool blocked = false;
    for (int i = p + 1; i < p + z && !blocked; i++) blocked = billboard_feet_overlap(h, entries[i]);
    if (blocked) continue;
    for (int i = p + z; i > p + 1; i--) entries[i] = entries[i - 1];
    entries[p + 1] = h;
  }
}

// An entry at or beyond the camera's key is dropped, and listing stops at BILLBOARD_DRAW_MAX.
// Every drawable billboard still gets its sort key, though, and a lifted one is keyed at aspect ×
// height.
int billboards_order(Billboard* billboards, int count, const BillboardCamera& camera, BillboardList& list) {
  list.count = 0;
  const float* r = camera.rot;
  const float back[3] = {r[2], r[5], r[8]};
  const int32_t camera_key = depth_key(back, camera.pos);
  int listed = 0;
  for (int i = 0; i < count; i++) {
    Billboard& b = billboards[i];
    if (!b.texture || !b.a) continue;
    const bool lifted = i >= camera.lifted_first && i - camera.lifted_first < camera.lifted_count;
    const float at[3] = {b.x, b.y, b.z};
    b.sort_key = depth_key(back, at, lifted ? b.aspect * b.height : 0);
    if (b.sort_key >= camera_key || listed == BILLBOARD_DRAW_MAX) continue;
    list.keys[listed] = b.sort_key;
    list.indices[listed] = i;
    listed++;
  }
  const float horizontal = back[0] * back[0] + back[2] * back[2];
  // A camera looking straight up or down has no horizontal right vector, so nothing is listed.
  if (!(horizontal > 0)) return 0;
  const float length = std::sqrt(horizontal);
  list.right[0] = back[2] / length;
  list.right[1] = 0;
  list.right[2] = -back[0] / length;

  depth_sort(list.keys, list.indices, list.scratch_keys, list.scratch_indices, listed);
  for (int k = 0; k < listed; k++) {
    const Billboard& b = billboards[list.indices[k]];
    // Each foot spans half the billboard's width either side of its centre, along the camera's
    // horizontal right vector.
    const float half = 0.5f * b.height * b.aspect;
    const float hx = half * list.right[0], hz = half * list.right[2];
    const float x = b.x - camera.pos[0], z = b.z - camera.pos[2];
    list.entries[k] = BillboardEntry{list.indices[k], b.texture, {x - hx, z - hz}, {x + hx, z + hz}};
  }
  billboards_regroup(list.entries, listed, camera.window);
  list.count = listed;
  return listed;
}
