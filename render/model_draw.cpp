// Models drawn from their arrays or display lists, with fixed-function GL or the programs that
// pose skinned parts, map normals and reflect on the GPU.
#include "render/model_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "render/camera.h"
#include "render/gl_ext.h"
#include "render/shaders.h"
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

// A part's indices all lie inside its vertex arrays (the reader drops any that do not), and a
// skinned part has its bind pose and bones for every vertex.
bool drawable(const Model& part) {
  const size_t v = static_cast<size_t>(part.vertex_count);
  const bool arrays = part.vertex_count > 0 && part.triangle_count > 0 && part.positions.size() >= v * 3 &&
                      part.normals.size() >= v * 3 && part.tangents.size() >= v * 3 && part.texcoords.size() >= v * 2 &&
                      part.triangles.size() >= static_cast<size_t>(part.triangle_count) * 3;
  if (!arrays || part.bone_count == 0) return arrays;
  const size_t slots = v * MODEL_BONE_SLOTS;
  return part.bind_positions.size() >= v * 3 && part.bind_normals.size() >= v * 3 &&
         part.bind_tangents.size() >= v * 3 && part.bone_weights.size() >= slots && part.bone_indices.size() >= slots;
}

// Whether the drawing goes through a shader program: the programs are in use and the caller
// made one current. Without one, skinning and reflection coordinates are done on the CPU.
bool shaded() { return programs_in_use && shader_current() != SHADER_FIXED; }

// A skinned part is posed by a bone set of exactly its bone count; other sets leave it in the
// bind pose on either path.
bool posed_by(const Model& part, const ModelBone* bones, int bone_count) {
  return part.bone_count > 0 && bones && part.bone_count == bone_count;
}

// The bones of the current program from a bone set, or none.
void set_bones(const ModelBone* bones, int count) {
  float centres[3 * MODEL_MAX_BONES], translations[3 * MODEL_MAX_BONES], rotations[9 * MODEL_MAX_BONES];
  if (count > MODEL_MAX_BONES) count = 0;
  for (int b = 0; b < count; b++) {
    std::copy(bones[b].centre, bones[b].centre + 3, &centres[3 * b]);
    std::copy(bones[b].translation, bones[b].translation + 3, &translations[3 * b]);
    std::copy(bones[b].rotation, bones[b].rotation + 9, &rotations[9 * b]);
  }
  shader_set_bones(count, centres, translations, rotations);
}

// The part's vertices; with_program adds the tangents (unit 1), bone weights (unit 2) and
// bone indices (unit 3) the programs read, and takes a skinned part's bind pose, which the
// program poses.
void draw_arrays(const Model& part, bool with_program) {
  const bool skinned = with_program && part.bone_count > 0;
  const float* positions = skinned ? part.bind_positions.data() : part.positions.data();
  const float* normals = skinned ? part.bind_normals.data() : part.normals.data();
  const float* tangents = skinned ? part.bind_tangents.data() : part.tangents.data();
  if (!model_vertex_arrays) {
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < part.triangle_count * 3; i++) {
      const size_t v = static_cast<size_t>(part.triangles[static_cast<size_t>(i)]);
      if (with_program) {
        gl_ext.multi_tex_coord_3fv(GL_TEXTURE1_ARB, &tangents[v * 3]);
        if (skinned) {
          const int32_t* b = &part.bone_indices[v * MODEL_BONE_SLOTS];
          gl_ext.multi_tex_coord_4fv(GL_TEXTURE2_ARB, &part.bone_weights[v * MODEL_BONE_SLOTS]);
          gl_ext.multi_tex_coord_4f(GL_TEXTURE3_ARB, float(b[0]), float(b[1]), float(b[2]), float(b[3]));
        }
      }
      glNormal3fv(&normals[v * 3]);
      glTexCoord2fv(&part.texcoords[v * 2]);
      glVertex3fv(&positions[v * 3]);
    }
    glEnd();
    return;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, positions);
  glNormalPointer(GL_FLOAT, 0, normals);
  glTexCoordPointer(2, GL_FLOAT, 0, part.texcoords.data());
  const int units = !with_program ? 0 : skinned ? 3 : 1;
  for (int unit = 1; unit <= units; unit++) {
    gl_ext.client_active_texture(GLenum(GL_TEXTURE0_ARB + unit));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (unit == 1) glTexCoordPointer(3, GL_FLOAT, 0, tangents);
    if (unit == 2) glTexCoordPointer(4, GL_FLOAT, 0, part.bone_weights.data());
    if (unit == 3) glTexCoordPointer(4, GL_INT, 0, part.bone_indices.data());
  }
  glDrawElements(GL_TRIANGLES, part.triangle_count * 3, GL_UNSIGNED_INT, part.triangles.data());
  for (int unit = units; unit >= 1; unit--) {
    gl_ext.client_active_texture(GLenum(GL_TEXTURE0_ARB + unit));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  if (units) gl_ext.client_active_texture(GL_TEXTURE0_ARB);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// A part is compiled into a display list once when its arrays never change: with the programs
// in use every part (they pose and reflect on the GPU); without them rigid parts that are not
// environment-mapped or self-lit (the CPU skinning and reflection coordinates rewrite the
// arrays; self-lit parts change the light around the draw). Models of the plain form always are.
bool compiled(const Model& part) {
  return programs_in_use || part.plain_form || (part.bone_count == 0 && part.shininess >= 0);
}

void release_list(Model* part);

// Draws the part from its display list, compiling it on first use, and again when the programs
// were turned on or off since (the list holds their vertex data or not).
void draw_listed(Model& part) {
  if (part.display_list && part.display_list_shaded != programs_in_use) release_list(&part);
  if (!part.display_list) {
    const GLuint list = glGenLists(1);
    if (!list) {
      draw_arrays(part, programs_in_use);
      return;
    }
    glNewList(list, GL_COMPILE);
    draw_arrays(part, programs_in_use);
    glEndList();
    part.display_list = list;
    part.display_list_shaded = programs_in_use;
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
  const bool program = shaded();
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
    if (program) {
      const bool posed = posed_by(*part, bones, bone_count);
      set_bones(bones, posed ? bone_count : 0);
      draw_listed(*drawn);
    } else if (compiled(*part) && (part->bone_count == 0 || !programs_in_use)) {
      draw_listed(*drawn);
    } else {
      if (part->bone_count > 0 && bones) model_skin(drawn, bones, bone_count);
      draw_arrays(*part, false);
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
  const bool program = shaded();
  for (const Model* part = model; part; part = part->next_part) {
    if (part->shininess != SHININESS_ENV || !drawable(*part)) continue;
    Model* drawn = const_cast<Model*>(part);
    // A faded bike's reflections fade with it: added at full strength they hung in the air as
    // chrome rims and fork tubes where a ghost had faded out.
    const float a = part->alpha * rider_material_alpha;
    glColor4f(a * part->color[0], a * part->color[1], a * part->color[2], 1);
    if (program) {
      set_bones(bones, posed_by(*part, bones, bone_count) ? bone_count : 0);
      draw_listed(*drawn);
    } else {
      if (part->bone_count > 0 && bones) model_skin(drawn, bones, bone_count);
      reflect_coords(*drawn, rot, pos);
      draw_arrays(*part, false);
    }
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
