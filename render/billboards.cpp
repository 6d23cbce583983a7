// Billboards in vertex arrays, drawn in runs of one texture.
#include "render/billboards.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "physics/roost.h"
#include "render/billboard_order.h"
#include "render/render_stats.h"
#include "render/textures.h"
#include "track/objects.h"

// The window billboards_draw hands to billboards_order; it is read at every draw, so a change
// shows from the next frame on.
int billboard_lookahead = BILLBOARD_LOOKAHEAD_DEFAULT;
// Null until the game sets it, and while it is null scene_objects_update does nothing.
SceneObjectsHook scene_objects_hook = nullptr;

namespace {

// One corner of a quad, interleaved so the vertex, texture and colour arrays share the stride
// sizeof(BillboardVertex).
struct BillboardVertex {
  float position[3];
  float texcoord[2];
  uint8_t colour[4];
};

// Static, like vertices, so a frame allocates nothing; the list is rewritten by every
// billboards_order call.
BillboardList frame_list;
// Four corners per listed billboard, so corner k of entry n sits at n * 4 + k.
BillboardVertex vertices[BILLBOARD_DRAW_MAX * 4];

// The alpha a billboard is drawn with: a roost particle fades with the bike that threw it (a
// ghost's dirt flew on at full strength where the ghost itself had faded out).
uint8_t shown_alpha(const Billboard& b, int32_t index, const float* slot_fades) {
  // The thrower is looked up only when fades are given; a negative thrower keeps the billboard's
  // own alpha.
  const int thrower = slot_fades ? roost_billboard_thrower(index) : -1;
  if (thrower < 0) return b.a;
  // The fade is clamped first: alpha 200 at fade 0.5 gives lround(100.0) = 100, and a fade of 1.5
  // keeps 200.
  return static_cast<uint8_t>(std::lround(b.a * std::clamp(slot_fades[thrower], 0.0f, 1.0f)));
}

// The quad of a billboard spanned along right: foot left, foot right, top right, top left.
void quad(const Billboard& b, uint8_t alpha, const float right[3], BillboardVertex* v) {
  // Half the quad's width: height 10 and aspect 0.6 give 3, so with right (1, 0, 0) the feet are
  // at x - 3 and x + 3.
  const float half = 0.5f * b.height * b.aspect;
  // Only right's x and z are used, so every quad stays upright on its foot.
  const float hx = half * right[0], hz = half * right[2];
  // t is 1 at the feet and 0 at the top edge.
  const float corners[4][5] = {{b.x - hx, b.y, b.z - hz, 0, 1},
                               {b.x + hx, b.y, b.z + hz, 1, 1},
                               {b.x + hx, b.y + b.height, b.z + hz, 1, 0},
                               {b.x - hx, b.y + b.height, b.z - hz, 0, 0}};
  for (int k = 0; k < 4; k++) {
    v[k] = BillboardVertex{{corners[k][0], corners[k][1], corners[k][2]}, {corners[k][3], corners[k][4]},
                           {b.r, b.g, b.b, alpha}};
  }
}

}  // namespace

void billboards_draw(const float camera[3], const float rot[9], const float* slot_fades) {
  auto& all = track_objects.billboards;
  BillboardCamera view{};
  for (int i = 0; i < 3; i++) view.pos[i] = camera[i];
  for (int i = 0; i < 9; i++) view.rot[i] = rot[i];
  view.window = billboard_lookahead;
  view.lifted_first = roost_pool.first_billboard;
  // Lifting covers the whole particle pool only when the pool has billboards in the table
  // (first_billboard not negative).
  view.lifted_count = roost_pool.first_billboard >= 0 ? ROOST_PARTICLE_MAX : 0;
  const int listed = billboards_order(all.data(), static_cast<int>(all.size()), view, frame_list);
  // The list keeps its order without the billboards faded out.
  int count = 0;
  // Compacts in place: a faded-out entry is skipped and later ones move down, so entry k keeps its
  // corners at k * 4 and the farthest-first order survives.
  for (int k = 0; k < listed; k++) {
    const BillboardEntry entry = frame_list.entries[k];
    const Billboard& b = all[size_t(entry.billboard)];
    const uint8_t alpha = shown_alpha(b, entry.billboard, slot_fades);
    if (alpha == 0) continue;
    quad(b, alpha, frame_list.right, &vertices[count * 4]);
    frame_list.entries[count++] = entry;
  }
  // Nothing visible: no GL state is touched.
  if (count == 0) return;

  // Culling is saved and turned off because a quad's winding as seen depends on right.
  const GLboolean culling = glIsEnabled(GL_CULL_FACE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Depth writes are off so translucent quads drawn farthest first blend over each other; the
  // depth test is left as the scene set it.
  glDepthMask(GL_FALSE);
  // The client array enables below are undone by glPopClientAttrib.
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glDisableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(BillboardVertex), vertices[0].position);
  glTexCoordPointer(2, GL_FLOAT, sizeof(BillboardVertex), vertices[0].texcoord);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(BillboardVertex), vertices[0].colour);
  // One run per longest stretch of equal textures: textures 3, 3, 5, 3 make three runs and three
  // binds.
  for (int first = 0; first < count;) {
    const int texture = frame_list.entries[first].texture;
    int end = first + 1;
    while (end < count && frame_list.entries[end].texture == texture) end++;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    render_stats.texture_changes++;
    glDrawArrays(GL_QUADS, first * 4, (end - first) * 4);
    first = end;
  }
  glPopClientAttrib();
  // Restores depth writes and culling, switches blending off and resets the current colour to
  // white for later drawing.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  if (culling) glEnable(GL_CULL_FACE);
  glColor4f(1, 1, 1, 1);
  render_stats.billboards += count;
}

void scene_objects_update() {
  if (!scene_objects_hook) return;
  // The hook's tick drives the animations, so the flaggers are brought up to the race before the
  // textures move on.
  texture_anims_update(scene_objects_hook());
}
