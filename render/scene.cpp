// The scene's drawing order for one camera, and the camera globals.
#include "render/scene.h"

#include <GL/gl.h>

#include <algorithm>

#include "render/bike_draw.h"
#include "render/frame_view.h"
#include "render/statue_draw.h"
#include "render/terrain_render.h"
#include "track/lighting.h"
#include "track/terrain.h"

int scene_ground_triangles;
bool scene_first_person;

namespace {

Terrain* ground = nullptr;
Bike* const* scene_bikes = nullptr;
int scene_bike_count = 0;

// The lighting's fog, exponential, when it has any.
bool fog_on() {
  if (!(lighting.fog_density > 0)) return false;
  const GLfloat colour[4] = {lighting.fog_color[0], lighting.fog_color[1], lighting.fog_color[2], 1};
  glFogi(GL_FOG_MODE, GL_EXP);
  glFogf(GL_FOG_DENSITY, lighting.fog_density);
  glFogfv(GL_FOG_COLOR, colour);
  glEnable(GL_FOG);
  return true;
}

}  // namespace

void scene_set_ground(Terrain* terrain) { ground = terrain; }

void scene_set_bikes(Bike* const* bikes, int count) {
  scene_bikes = bikes;
  scene_bike_count = bikes ? count : 0;
}

void scene_draw(const float pos[3], const float rot[9], float fov, int viewed_slot) {
  scene_ground_triangles = 0;
  std::copy(pos, pos + 3, camera_pos);
  std::copy(rot, rot + 9, camera_rot);
  camera_placed = true;
  if (ground && ground->render) {
    const float view_dir[3] = {-rot[2], -rot[5], -rot[8]};
    terrain_set_view(ground, pos, view_dir);
    terrain_textures_update(ground);
  }

  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // The overlays lay themselves out by the frame's view, which a camera's own field of view
  // (the TV cameras') must not leave changed.
  const FrameView frame_before = frame_view;
  frame_projection(frame_view.width, frame_view.height, fov, lighting.near_plane, lighting.far_plane);
  // World to camera: the transpose of rot, which in GL's column order is rot's rows.
  const GLfloat view[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0,
                            rot[6], rot[7], rot[8], 0, 0,      0,      0,      1};
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(view);

  // No sky yet: the clear colour stands behind the ground.
  glClearColor(SCENE_CLEAR_COLOR[0], SCENE_CLEAR_COLOR[1], SCENE_CLEAR_COLOR[2], 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  // The ground's children come front to back; with less-or-equal the near ground stays in
  // front of the far ground, and hidden fragments are skipped.
  glDepthFunc(GL_LEQUAL);
  const bool fog = fog_on();

  glTranslatef(-pos[0], -pos[1], -pos[2]);
  if (ground && ground->render) {
    glEnable(GL_TEXTURE_2D);
    terrain_draw(ground);
    scene_ground_triangles = ground->render->triangles;
  }
  for (int slot = 0; slot < scene_bike_count; slot++) {
    if (!scene_bikes[slot]) continue;
    const bool viewed = slot == viewed_slot;
    const int mode = viewed && scene_first_person ? BIKE_DRAW_FIRST_PERSON : BIKE_DRAW_NORMAL;
    bike_draw(scene_bikes[slot], mode, pos);
  }
  statues_draw(pos);

  if (fog) glDisable(GL_FOG);
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  frame_view = frame_before;
}
