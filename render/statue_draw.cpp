// Statues drawn in array order with one texture bind per change, with their normal and specular
// maps through the programs when those are in use.
#include "render/statue_draw.h"

#include <GL/gl.h>

#include <cmath>

#include "render/model.h"
#include "render/model_draw.h"
#include "render/render_stats.h"
#include "render/shaders.h"
#include "render/textures.h"
#include "track/objects.h"

namespace {

constexpr int CULL_DETAIL_MAX = 10;   // above this model detail statues are never culled
constexpr float CULL_DISTANCE = 20;   // ft per detail step squared

// A camera-facing statue stands upright and turns its z axis towards the camera.
void face_camera(Statue& s, float dx, float dz) {
  const float len = std::sqrt(dx * dx + dz * dz);
  if (!(len > 0)) return;
  const float to[3] = {dx / len, 0, dz / len};
  const float x[3] = {to[2], 0, -to[0]};  // up x to-camera
  const float axes[3][3] = {{x[0], x[1], x[2]}, {0, 1, 0}, {to[0], to[1], to[2]}};
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 3; col++) s.orientation[row * 3 + col] = axes[col][row];
  }
}

}  // namespace

void statues_draw(const ViewVolume& view) {
  const float* camera = view.pos;
  const float cull = CULL_DISTANCE * float(model_detail) * float(model_detail);
  if (programs_in_use) shader_use(SHADER_LIT);
  model_lit_pass_begin(rider_material_alpha);
  int bound = -1, bound_normal = 0, bound_spec = 0;
  for (Statue& s : track_objects.statues) {
    if (!s.model || !s.texture) continue;
    const float dx = camera[0] - s.x, dy = camera[1] - s.y, dz = camera[2] - s.z;
    const float distance2 = dx * dx + dy * dy + dz * dz;
    if (model_detail <= CULL_DETAIL_MAX && distance2 > cull * cull) continue;
    const Model* model = static_cast<const Model*>(s.model);
    const float at[3] = {s.x, s.y, s.z};
    // Left out when wholly outside the view, for the frame rate.
    if (sphere_outside_view(view, at, model->radius)) continue;
    if (s.facing_scale != 0) {
      const float lod = s.facing_scale - model_lod_bias;
      if (lod * lod < distance2 * model_lod_scale * model_lod_scale) face_camera(s, dx, dz);
    }
    if (s.texture != bound) {
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.texture));
      bound = s.texture;
      render_stats.texture_changes++;
    }
    if (programs_in_use) {
      if (s.normal_map != bound_normal) texture_bind_unit(1, bound_normal = s.normal_map);
      if (s.spec_map != bound_spec) texture_bind_unit(2, bound_spec = s.spec_map);
      // A specular map is read only beside a normal map: the program that reads it also maps
      // normals.
      shader_use(s.normal_map && s.spec_map ? SHADER_NORM_SPEC_LIT : s.normal_map ? SHADER_NORM_LIT : SHADER_LIT);
    }
    const float* m = s.orientation;
    const GLfloat placed[16] = {m[0], m[3], m[6], 0, m[1], m[4], m[7], 0, m[2], m[5], m[8], 0, s.x, s.y, s.z, 1};
    glPushMatrix();
    glMultMatrixf(placed);
    model_draw(model_at_distance(model, at, camera), nullptr, 0);
    glPopMatrix();
  }
  model_lit_pass_end();
  if (programs_in_use) {
    texture_bind_unit(2, 0);
    texture_bind_unit(1, 0);
    shader_use(SHADER_FIXED);
  }
}
