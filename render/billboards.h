// The frame's billboards (trackside pictures, flaggers and the roost the wheels throw) drawn as
// upright quads facing the camera, and what every scene runs first: the flaggers follow the
// race and the texture animations move on.
#pragma once

#include <cstdint>

// The regrouping window (billboard_optimize_lookahead); the game sets it from its settings.
extern int billboard_lookahead;

// Draws every billboard with a texture and alpha in front of the camera, farthest first, in
// runs of one texture, tinted by its colour, blended over the scene without writing depth.
// A roost particle's alpha is scaled by the fade (0..1) of the slot whose bike threw it, from
// slot_fades (SLOT_COUNT entries; null: every bike opaque); one faded out is not drawn.
// Allocates nothing; one bind and one draw call per run of equal textures, counted in the
// frame's render statistics.
void billboards_draw(const float camera[3], const float rot[9], const float* slot_fades);

// The game's part of the start of a scene: brings the flaggers up to the race and returns the
// tick the texture animations are to show. Without a hook (tests, tools) nothing moves.
using SceneObjectsHook = int32_t (*)();
extern SceneObjectsHook scene_objects_hook;
// Runs the hook, then the texture animations at its tick.
void scene_objects_update();
