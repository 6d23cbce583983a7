// Models drawn from their arrays with fixed-function GL.
#include "render/model_draw.h"

#include <GL/gl.h>

#include <cmath>

#include "render/camera.h"
#include "track/lighting.h"

float model_lod_scale = 1;
float model_lod_bias = 0;
int model_detail = 100;
bool model_vertex_arrays = true;
int model_frame_vertices;
int model_frame_triangles;
float rider_material_alpha = 1;

namespace {

constexpr float SHININESS_ENV = -1;
constexpr float SHININESS_SELF_LIT = -2;

// A part's indices all lie inside its vertex arrays (the reader drops any that do not).
bool drawable(const Model& part) {
  const size_t v = static_cast<size_t>(part.vertex_count);
  return part.vertex_count > 0 && part.triangle_count > 0 && part.positions.size() >= v * 3 &&
         part.normals.size() >= v * 3 && part.texcoords.size() >= v * 2 &&
         part.triangles.size() >= static_cast<size_t>(part.triangle_count) * 3;
}

void draw_arrays(const Model& part) {
  if (!model_vertex_arrays) {
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < part.triangle_count * 3; i++) {
      const size_t v = static_cast<size_t>(part.triangles[static_cast<size_t>(i)]);
      glNormal3fv(&part.normals[v * 3]);
      glTexCoord2fv(&part.texcoords[v * 2]);
      glVertex3fv(&part.positions[v * 3]);
    }
    glEnd();
    return;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, part.positions.data());
  glNormalPointer(GL_FLOAT, 0, part.normals.data());
  glTexCoordPointer(2, GL_FLOAT, 0, part.texcoords.data());
  glDrawElements(GL_TRIANGLES, part.triangle_count * 3, GL_UNSIGNED_INT, part.triangles.data());
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// A part is compiled into a display list once when its arrays never change: rigid, and not
// environment-mapped or self-lit (the CPU skinning and reflection coordinates rewrite the
// arrays; self-lit parts change the light around the draw). Models of the plain form always are.
bool compiled(const Model& part) { return part.plain_form || (part.bone_count == 0 && part.shininess >= 0); }

// Draws the part from its display list, compiling it on first use.
void draw_listed(Model& part) {
  if (!part.display_list) {
    const GLuint list = glGenLists(1);
    if (!list) {
      draw_arrays(part);
      return;
    }
    glNewList(list, GL_COMPILE);
    draw_arrays(part);
    glEndList();
    part.display_list = list;
  }
  glCallList(part.display_list);
}

// Reflection coordinates of an environment-mapped part placed at (rot, pos) (rot row by row),
// seen from the camera: each vertex's view ray reflected about its normal, turned into the
// camera's frame and mapped around the up axis. They overwrite the part's texture coordinates,
// which only this pass reads.
void reflect_coords(Model& part, const float rot[9], const float pos[3]) {
  constexpr float TWO_PI = 6.2831853f;
  const float* c = camera_rot;  // columns right, up, back
  for (int i = 0; i < part.vertex_count; i++) {
    const float* p = &part.positions[size_t(i) * 3];
    const float* n0 = &part.normals[size_t(i) * 3];
    float v[3], n[3];
    for (int k = 0; k < 3; k++) {
      v[k] = rot[k * 3] * p[0] + rot[k * 3 + 1] * p[1] + rot[k * 3 + 2] * p[2] + pos[k] - camera_pos[k];
      n[k] = rot[k * 3] * n0[0] + rot[k * 3 + 1] * n0[1] + rot[k * 3 + 2] * n0[2];
    }
    const float d = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
    float r[3];
    for (int k = 0; k < 3; k++) r[k] = v[k] - 2 * d * n[k];
    float e[3];
    for (int k = 0; k < 3; k++) e[k] = c[k] * r[0] + c[3 + k] * r[1] + c[6 + k] * r[2];
    const float length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    float* st = &part.texcoords[size_t(i) * 2];
    const float across = std::hypot(e[0], e[2]);
    if (!(length > 0) || !(across > 0)) {
      st[0] = st[1] = 0.5f;
      continue;
    }
    const float theta = std::acos(std::fmax(-1.0f, std::fmin(1.0f, e[1] / length))) / TWO_PI;
    st[0] = theta * e[0] / across + 0.5f;
    st[1] = theta * e[2] / across + 0.5f;
  }
}

void release_list(Model* part) {
  if (part->display_list) glDeleteLists(part->display_list, 1);
  part->display_list = 0;
}

}  // namespace

void model_draw_install() { models_set_release_hook(release_list); }

const Model* model_at_distance(const Model* base, const float p[3], const float c[3]) {
  return model_select_lod(base, p, c, model_lod_scale, model_lod_bias);
}

void model_draw(const Model* model, const ModelBone* bones, int bone_count) {
  for (const Model* part = model; part; part = part->next_part) {
    if (part->shininess == SHININESS_ENV || !drawable(*part)) continue;
    const bool self_lit = part->shininess == SHININESS_SELF_LIT;
    if (self_lit) {
      const GLfloat black[4] = {0, 0, 0, 1};
      const GLfloat glow[4] = {part->color[0], part->color[1], part->color[2], part->alpha};
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
      glLightfv(GL_LIGHT0, GL_AMBIENT, glow);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
      glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
      glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
    } else {
      const GLfloat spec[4] = {part->color[0], part->color[1], part->color[2], part->alpha};
      glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, spec);
      glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, part->shininess > 0.125f ? part->shininess : 0.125f);
    }
    // The skinned working arrays and the display list belong to the drawing: posing and
    // compiling them is what drawing a model means, and the model is shared only by drawing.
    Model* drawn = const_cast<Model*>(part);
    if (compiled(*part)) {
      draw_listed(*drawn);
    } else {
      if (part->bone_count > 0 && bones) model_skin(drawn, bones, bone_count);
      draw_arrays(*part);
    }
    model_frame_vertices += part->vertex_count;
    model_frame_triangles += part->triangle_count;
    if (self_lit) {
      const GLfloat global[4] = {lighting.global_ambient[0], lighting.global_ambient[1], lighting.global_ambient[2], 1};
      const GLfloat ambient[4] = {lighting.ambient[0], lighting.ambient[1], lighting.ambient[2], 1};
      const GLfloat white[4] = {1, 1, 1, 1};
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
      glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    }
  }
}

void model_draw_env(const Model* model, const ModelBone* bones, int bone_count, const float rot[9], const float pos[3]) {
  for (const Model* part = model; part; part = part->next_part) {
    if (part->shininess != SHININESS_ENV || !drawable(*part)) continue;
    Model* drawn = const_cast<Model*>(part);
    if (part->bone_count > 0 && bones) model_skin(drawn, bones, bone_count);
    reflect_coords(*drawn, rot, pos);
    // A faded bike's reflections fade with it: added at full strength they hung in the air as
    // chrome rims and fork tubes where a ghost had faded out.
    const float a = part->alpha * rider_material_alpha;
    glColor4f(a * part->color[0], a * part->color[1], a * part->color[2], 1);
    draw_arrays(*part);
    model_frame_vertices += part->vertex_count;
    model_frame_triangles += part->triangle_count;
  }
}

void model_env_pass_begin() {
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lighting.sky_env));
}

void model_env_pass_end() {
  glColor4f(1, 1, 1, 1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_BLEND);
}

void model_lit_pass_begin(float alpha) {
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHTING);
  glEnable(GL_NORMALIZE);
  const GLfloat material[4] = {1, 1, 1, alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void model_lit_pass_end() {
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
}
