// The scene's drawing order for one camera, with each group's GL state, and the camera globals.
#include "render/scene.h"

#include <GL/gl.h>

#include <algorithm>

#include "common/console.h"
#include "render/bike_draw.h"
#include "render/bike_fade.h"
#include "render/billboards.h"
#include "render/frame_view.h"
#include "render/label_draw.h"
#include "render/lens_flares.h"
#include "render/model_draw.h"
#include "render/shaders.h"
#include "render/sky.h"
#include "render/statue_draw.h"
#include "render/terrain_render.h"
#include "render/view_cull.h"
#include "track/lighting.h"
#include "track/terrain.h"

RenderStats render_stats;
SceneOptions scene_options;
bool scene_first_person;

namespace {

constexpr float ALPHA_CUT = 0.75f;  // texels at or below this alpha are not drawn (opaque groups)

Terrain* ground = nullptr;
Bike* const* scene_bikes = nullptr;
int scene_bike_count = 0;
float fades[SLOT_COUNT];

// The lighting's fog, exponential, when it has any. The programs fog by the density whether
// GL's fog is on or not, so without fog it is set to none.
bool fog_on() {
  if (!(lighting.fog_density > 0)) {
    glFogf(GL_FOG_DENSITY, 0);
    return false;
  }
  const GLfloat colour[4] = {lighting.fog_color[0], lighting.fog_color[1], lighting.fog_color[2], 1};
  glFogi(GL_FOG_MODE, GL_EXP);
  glFogf(GL_FOG_DENSITY, lighting.fog_density);
  glFogfv(GL_FOG_COLOR, colour);
  glEnable(GL_FOG);
  return true;
}

void fades_update() {
  const int count = std::min(scene_bike_count, SLOT_COUNT);
  // Slots past the bikes are opaque too: roost they threw may still be flying.
  std::fill(fades, fades + SLOT_COUNT, 1.0f);
  if (!scene_options.kinds) return;
  const FadeSlots slots = {scene_bikes,         scene_options.kinds, count, scene_options.online,
                           scene_options.ghost_fade_distance, scene_options.hidden};
  bike_fades(slots, fades);
}

// One pass over the bikes: the opaque ones (fade 1), or the faded ones at their fade. Unlike
// every other group, bikes wholly outside the view are left out, for the frame rate with many
// riders on the track.
void bikes_draw(bool faded, int viewed_slot, const ViewVolume& view) {
  const int count = std::min(scene_bike_count, SLOT_COUNT);
  for (int slot = 0; slot < count; slot++) {
    const Bike* bike = scene_bikes[slot];
    if (!bike || (fades[slot] < 1) != faded) continue;
    // Faded out (a ghost at the rider, a hidden replay): drawn at alpha 0 it showed nothing but
    // still wrote depth, hiding the faded bikes behind it and the sun from the flare test.
    if (fades[slot] <= 0) continue;
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const float at[3] = {float(p[0]), float(p[1]), float(p[2])};
    if (sphere_outside_view(view, at, SCENE_BIKE_RADIUS)) continue;
    int mode = BIKE_DRAW_NORMAL;
    if (slot == viewed_slot && scene_first_person)
      mode = scene_options.hide_rider ? BIKE_DRAW_NO_RIDER : BIKE_DRAW_FIRST_PERSON;
    rider_material_alpha = faded ? fades[slot] : 1;
    bike_draw(bike, mode, view.pos);
  }
  rider_material_alpha = 1;
}

}  // namespace

void scene_set_ground(Terrain* terrain) { ground = terrain; }

void scene_set_bikes(Bike* const* bikes, int count) {
  scene_bikes = bikes;
  scene_bike_count = bikes ? count : 0;
}

void scene_draw(const float pos[3], const float rot[9], float fov, int viewed_slot) {
  // 1. Statistics; the flaggers and texture animations advance here.
  render_stats = {};
  model_frame_triangles = 0;
  model_frame_vertices = 0;
  const int shader_switches_before = shader_switches;
  scene_objects_update();

  // 2. The camera.
  std::copy(pos, pos + 3, camera_pos);
  std::copy(rot, rot + 9, camera_rot);
  camera_placed = true;
  if (ground && ground->render) {
    const float view_dir[3] = {-rot[2], -rot[5], -rot[8]};
    terrain_set_view(ground, pos, view_dir);
    terrain_textures_update(ground);
  }

  // 3. Projection and the world-to-camera rotation (the transpose of rot, which in GL's column
  // order is rot's rows); no translation yet.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  const FrameView overlay_view = frame_view;  // the overlays keep the frame's own projection
  frame_projection(frame_view.width, frame_view.height, fov, lighting.near_plane, lighting.far_plane);
  ViewVolume view = {{pos[0], pos[1], pos[2]}, {}, frame_view.half_x, frame_view.half_y,
                     lighting.near_plane, lighting.far_plane};
  std::copy(rot, rot + 9, view.rot);
  const GLfloat world_to_camera[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0,
                                       rot[6], rot[7], rot[8], 0, 0,      0,      0,      1};
  glLoadMatrixf(world_to_camera);
  if (programs_in_use) {
    const float columns[9] = {rot[0], rot[3], rot[6], rot[1], rot[4], rot[7], rot[2], rot[5], rot[8]};
    shader_set_envmat(columns);
  }

  // 4-5. Sky, seen through everything: drawn with the depth test passing and depth writes off.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  // The clear colour shows where the sky is not drawn: a face without a texture is left out.
  if (scene_options.fugly || !sky_complete()) {
    glClearColor(SCENE_CLEAR_COLOR[0], SCENE_CLEAR_COLOR[1], SCENE_CLEAR_COLOR[2], 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    glClear(GL_DEPTH_BUFFER_BIT);
  }
  if (!scene_options.fugly) sky_draw();

  // 6. Fog.
  const bool fog = fog_on();

  // 7. The world: light and ground. The ground's children come front to back; with less-or-equal
  // the near ground stays in front of the far ground, and hidden fragments are skipped.
  glTranslatef(-pos[0], -pos[1], -pos[2]);
  lights_set();
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  if (ground && ground->render) {
    glEnable(GL_TEXTURE_2D);
    terrain_draw(ground);
    render_stats.ground_triangles = ground->render->triangles;
  }

  // 8-10. Opaque bikes and the statues, with see-through texels cut out.
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, ALPHA_CUT);
  fades_update();
  bikes_draw(false, viewed_slot, view);
  statues_draw(view);
  glDisable(GL_ALPHA_TEST);

  // 11. Billboards and the roost, each particle faded as the bike that threw it.
  billboards_draw(pos, rot, fades);

  // 12. Faded bikes over everything opaque.
  bikes_draw(true, viewed_slot, view);

  // 13-15.
  shader_use(SHADER_FIXED);
  if (debug_level >= 2) racing_lines_draw(pos);
  if (fog) glDisable(GL_FOG);

  // 16. Labels.
  labels_draw(pos, rot);

  // 17. Lens flares over the finished frame.
  render_stats.model_triangles = model_frame_triangles;
  lens_flares_draw(view, frame_view.width, frame_view.height, scene_options.lens_flares);
  render_stats.shader_changes = shader_switches - shader_switches_before;

  glDepthFunc(GL_LEQUAL);
  glDisable(GL_DEPTH_TEST);
  frame_view = overlay_view;
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}
