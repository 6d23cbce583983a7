// The bike parts, the rider and the plates drawn from copies of the bodies' poses.
#include "render/bike_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "platform/vant.h"
#include "render/bike_rig.h"
#include "render/font.h"
#include "render/model_draw.h"
#include "render/shaders.h"
#include "render/textures.h"
#include "track/objects.h"

namespace {

// The models a bike draws, by their place in the row's file list.
enum LookModel : int {
  LOOK_FRAME,
  LOOK_STEERING,
  LOOK_FORK_LOWER,
  LOOK_SWINGARM,
  LOOK_FRONT_WHEEL,
  LOOK_REAR_WHEEL,
  LOOK_HEAD,
  LOOK_RIDER,
  LOOK_RIDER_FIRST_PERSON,
  LOOK_SIDE_PLATES,
  LOOK_FRONT_PLATE,
  LOOK_RIDER_PLATE,
  LOOK_MODEL_COUNT
};
constexpr int LOOK_FILES[LOOK_MODEL_COUNT] = {
    MODEL_FRAME,      MODEL_STEERING,   MODEL_FORK_LOWER, MODEL_SWINGARM,
    MODEL_FRONT_WHEEL, MODEL_REAR_WHEEL, MODEL_RIDER_HEAD, MODEL_RIDER_BODY,
    MODEL_RIDER_BODY_FIRST_PERSON, MODEL_SIDE_PLATES, MODEL_FRONT_PLATE, MODEL_RIDER_PLATE};

constexpr int PLATE_WIDTH = 128;
constexpr int PLATE_HEIGHT = 128;

// A texture with the normal and specular maps found beside it (0 where none).
struct TextureSet {
  int base, normal, spec;
};

struct BikeLook {
  Model* models[LOOK_MODEL_COUNT];
  TextureSet textures[BIKE_TEXTURE_COUNT];
  TextureSet plate;  // the number plate texture (0 without the digits font), never with maps
  // Models and textures belong to their managers, which purge them by track-load generation;
  // they are looked up again (and the plate made again) when the generation moves on.
  uint32_t model_generation;
  int texture_generation;
};

// The first "_norm" or "_spec" map beside a texture that loads, or 0. A texture without one is
// drawn without it, which is noted in the log once per name.
int map_load(const char* texture, const char* kind) {
  for (const std::string& name : statue_map_names(texture, "", kind)) {
    if (const int id = texture_load(name.c_str())) return id;
  }
  static std::vector<std::string> noted;
  std::string key = std::string(texture) + kind;
  if (std::find(noted.begin(), noted.end(), key) == noted.end()) {
    vant_log("No %s map beside '%.900s'\n", kind, texture);
    noted.push_back(std::move(key));
  }
  return 0;
}

// Models and textures of the bike's row and the plate, posting a warning for each that fails
// (looked up when the bike is built and after track loads, never per frame). A texture that
// fails falls back to the row's; a model that fails leaves its part undrawn.
void resolve(const Bike* bike, BikeLook& look) {
  for (int i = 0; i < LOOK_MODEL_COUNT; i++) {
    const char* name = bike->info.model_files[LOOK_FILES[i]];
    look.models[i] = model_load(name);
    if (!look.models[i]) console_printf("Warning: Can't load '%.900s'", name);
  }
  for (int i = 0; i < BIKE_TEXTURE_COUNT; i++) {
    const char* name = bike->texture_names[i];
    TextureSet& set = look.textures[i];
    set = {texture_load(name), 0, 0};
    const char* fallback = bike->info.model_files[BIKE_TEXTURE_FILES[i]];
    if (!set.base && std::strcmp(name, fallback) != 0) {
      console_printf("Warning: Can't load '%.900s'", name);
      set.base = texture_load(fallback);
      name = fallback;
    }
    if (programs_in_use && set.base) {
      set.normal = map_load(name, "_norm");
      set.spec = map_load(name, "_spec");
    }
  }
  // The plate takes the colours the paint texture names for it.
  uint8_t background[3], ink[3];
  plate_colours(texture_info_of(look.textures[BIKE_TEXTURE_BIKE].base), background, ink);
  MipChain chain;
  text_plate_image(bike->number, PLATE_WIDTH, PLATE_HEIGHT, background, ink, chain);
  look.plate = {chain.pixels.empty() ? 0 : texture_create_plain(std::move(chain)), 0, 0};
  look.model_generation = models_generation();
  look.texture_generation = texture_generation;
}

// A rigid part at its body's pose, in the lit pass or (env) the environment pass; the level of
// detail drawn decides whether it has anything to reflect.
void draw_rigid(const Model* model, const BodyPose& pose, const float camera[3], bool env) {
  if (!model) return;
  float at[3];
  set3(at, pose.pos);
  const Model* lod = model_at_distance(model, at, camera);
  if (env && !lod->has_env_parts) return;
  const GLfloat m[16] = {float(pose.axis[0].x), float(pose.axis[0].y), float(pose.axis[0].z), 0,
                         float(pose.axis[1].x), float(pose.axis[1].y), float(pose.axis[1].z), 0,
                         float(pose.axis[2].x), float(pose.axis[2].y), float(pose.axis[2].z), 0,
                         float(pose.pos.x),     float(pose.pos.y),     float(pose.pos.z),     1};
  glPushMatrix();
  glMultMatrixf(m);
  if (env) {
    const float rot[9] = {m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]};
    model_draw_env(lod, nullptr, 0, rot, at);
  } else {
    model_draw(lod, nullptr, 0);
  }
  glPopMatrix();
}

// Skinned models carry world bones, so they are drawn without a body transform.
void draw_skinned(const Model* model, const ModelBone* bones, const BodyPose& at_pose, const float camera[3], bool env) {
  if (!model) return;
  float at[3];
  set3(at, at_pose.pos);
  const Model* lod = model_at_distance(model, at, camera);
  if (!env) {
    model_draw(lod, bones, RIDER_BONES);
  } else if (lod->has_env_parts) {
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, origin[3] = {0, 0, 0};
    model_draw_env(lod, bones, RIDER_BONES, identity, origin);
  }
}

void bind(int texture) { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture)); }

// A texture set for the lit pass: with the programs, the specular map on unit 2 (only beside a
// normal map), the normal map on unit 1 and the program that reads them; the base on unit 0.
void bind_part_textures(const TextureSet& set) {
  if (programs_in_use) {
    const bool both = set.normal && set.spec;
    texture_bind_unit(2, both ? set.spec : 0);
    texture_bind_unit(1, set.normal);
    shader_use(both ? SHADER_NORM_SPEC_LIT : set.normal ? SHADER_NORM_LIT : SHADER_LIT);
  }
  bind(set.base);
}

// A texture set for the environment pass: the reflection map stays on unit 0; with the
// programs the set's normal map goes on unit 1 and its reflecting program is chosen.
void bind_env_textures(const TextureSet& set) {
  if (!programs_in_use) return;
  texture_bind_unit(1, set.normal);
  shader_use(set.normal ? SHADER_NORM_ENV : SHADER_ENV);
}

}  // namespace

void bike_draw_install() {
  bike_appearance_hooks.load = bike_look_load;
  bike_appearance_hooks.release = bike_look_release;
}

void bike_look_load(Bike* bike) {
  auto* look = new BikeLook{};
  resolve(bike, *look);
  bike->appearance = look;
}

void bike_look_release(Bike* bike) {
  // The plate texture stays with the texture manager, which frees it with its generation.
  delete static_cast<BikeLook*>(bike->appearance);
  bike->appearance = nullptr;
}

// One pass over the bike's parts in their order: the lit pass with each part's texture set,
// or the environment pass over the parts that reflect (the reflection map bound once).
void draw_parts(const BikeLook& look, const BodyPose* poses, const BodyPose& head, const ModelBone* bones, int mode,
                bool first_person, const float camera[3], bool env) {
  const auto bind_set = [env](const TextureSet& set) {
    if (env) {
      bind_env_textures(set);
    } else {
      bind_part_textures(set);
    }
  };
  bind_set(look.textures[BIKE_TEXTURE_BIKE]);
  draw_rigid(look.models[LOOK_FRAME], poses[BODY_FRAME], camera, env);
  draw_rigid(look.models[LOOK_STEERING], poses[BODY_STEERING], camera, env);
  if (!(env && first_person)) draw_rigid(look.models[LOOK_FORK_LOWER], poses[BODY_FORK_LOWER], camera, env);
  if (!first_person) draw_rigid(look.models[LOOK_SWINGARM], poses[BODY_SWINGARM], camera, env);
  bind_set(look.textures[BIKE_TEXTURE_WHEELS]);
  if (!(env && first_person)) draw_rigid(look.models[LOOK_FRONT_WHEEL], poses[BODY_FRONT_WHEEL], camera, env);
  if (!first_person) draw_rigid(look.models[LOOK_REAR_WHEEL], poses[BODY_REAR_WHEEL], camera, env);

  if (mode != BIKE_DRAW_NO_RIDER && look.models[LOOK_RIDER]) {
    const Model* body = look.models[LOOK_RIDER];
    if (mode == BIKE_DRAW_FIRST_PERSON && look.models[LOOK_RIDER_FIRST_PERSON]) body = look.models[LOOK_RIDER_FIRST_PERSON];
    bind_set(look.textures[BIKE_TEXTURE_RIDER]);
    draw_skinned(body, bones, poses[BODY_RIDER], camera, env);
  }
  if (mode == BIKE_DRAW_NORMAL && look.models[LOOK_HEAD]) {
    bind_set(look.textures[BIKE_TEXTURE_HEAD]);
    draw_rigid(look.models[LOOK_HEAD], head, camera, env);
  }
  bind_set(look.plate);
  draw_rigid(look.models[LOOK_FRONT_PLATE], poses[BODY_STEERING], camera, env);
  draw_rigid(look.models[LOOK_SIDE_PLATES], poses[BODY_FRAME], camera, env);
  if (mode == BIKE_DRAW_NORMAL) draw_skinned(look.models[LOOK_RIDER_PLATE], bones, poses[BODY_RIDER], camera, env);
}

void bike_draw(const Bike* bike, int mode, const float camera[3]) {
  auto* look = static_cast<BikeLook*>(bike->appearance);
  if (!look) return;
  if (look->model_generation != models_generation() || look->texture_generation != texture_generation) {
    resolve(bike, *look);
  }
  BodyPose poses[BODY_COUNT];
  bike_draw_poses(bike, poses);
  const bool first_person = mode != BIKE_DRAW_NORMAL && bike->crash_timer == 0;
  ModelBone bones[RIDER_BONES];
  const bool rider_shown = mode != BIKE_DRAW_NO_RIDER && look->models[LOOK_RIDER];
  if (rider_shown || mode == BIKE_DRAW_NORMAL) rider_bones(bike, poses, bones);
  const BodyPose head = mode == BIKE_DRAW_NORMAL && look->models[LOOK_HEAD] ? rider_head_pose(bike, poses) : poses[BODY_RIDER];

  model_lit_pass_begin(rider_material_alpha);
  draw_parts(*look, poses, head, bones, mode, first_person, camera, false);
  model_lit_pass_end();
  // The reflections are added over the lit pass, scaled by the material alpha.
  if (programs_in_use) texture_bind_unit(2, 0);
  model_env_pass_begin();
  draw_parts(*look, poses, head, bones, mode, first_person, camera, true);
  model_env_pass_end();
  if (programs_in_use) {
    texture_bind_unit(1, 0);
    shader_use(SHADER_FIXED);
  }
}
