// Drawing models with GL: materials, self-lit parts, skinning on the CPU or through the shader
// programs, vertex arrays and display lists, the level of detail chosen by distance and the
// frame's counts.
#pragma once

#include "render/model.h"

// The distance scale and bias of the level-of-detail choice (from the model detail setting).
extern float model_lod_scale;
extern float model_lod_bias;
// The model detail setting (statues are culled by distance at 10 or less).
extern int model_detail;
// False draws models in immediate mode ("--novertexarrays").
extern bool model_vertex_arrays;
// Vertices and triangles drawn since the counts were last zeroed (the frame statistics).
extern int model_frame_vertices;
extern int model_frame_triangles;

// Deletes a part's display list when the model cache frees it; installed once the GL context
// exists.
void model_draw_install();
// Draws every part that is not environment-mapped at the current modelview matrix. With the
// programs in use and one current (the caller picks it), skinned parts are posed by it from the
// bones given to it, and every part is drawn from a display list with its tangents, weights and
// bone indices; otherwise skinned parts are posed on the CPU first. A part whose bone count
// differs from bone_count is drawn in its bind pose. Parts are compiled into display lists on
// their first draw, so a model must be purged (models_purge) before the GL context that drew it
// goes. Null models draw nothing.
void model_draw(const Model* model, const ModelBone* bones, int bone_count);
// The second, additive pass over a model's environment-mapped parts (shininess -1), placed in
// the world at rotation rot (row by row) and pos, the current modelview holding that placement:
// colour alpha times the part's colour times the material alpha (rider_material_alpha). Through a
// reflecting program ("env", "norm_env") the reflection is looked up per pixel; without one the
// coordinates are computed on the CPU from the camera (camera_pos, camera_rot) and skinned parts
// are posed with bones first, at the identity.
void model_draw_env(const Model* model, const ModelBone* bones, int bone_count, const float rot[9], const float pos[3]);
// The state of that pass: unlit, added to the frame, the lighting's reflection map bound.
void model_env_pass_begin();
void model_env_pass_end();
// The material alpha of bikes, riders and statues: 1, except while the faded bikes are drawn.
extern float rider_material_alpha;
// The lit pass of models under the light the scene set (lights_set): lighting and light 0 on,
// material ambient and diffuse white with alpha, blending and modulated texturing on; the end
// turns lighting, blending and texturing off again.
void model_lit_pass_begin(float alpha);
void model_lit_pass_end();
// The level of detail of base to draw at world point p from the camera at c.
const Model* model_at_distance(const Model* base, const float p[3], const float c[3]);
