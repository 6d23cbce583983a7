// One frame of the 3D world for a camera in its fixed drawing order: sky, fog, light, ground,
// opaque bikes, statues, billboards, faded bikes, racing lines, labels and lens flares; the
// camera globals the sound listens from and the frame's render statistics.
#pragma once

#include "common/constants.h"
#include "render/camera.h"
#include "render/render_stats.h"

struct Bike;
struct Terrain;

// The clear colour of every frame (what shows where the sky is not drawn).
constexpr float SCENE_CLEAR_COLOR[3] = {0.196078f, 0.6f, 0.8f};
// A bike with its rider fits in a sphere of this radius (ft) round its frame body.
constexpr float SCENE_BIKE_RADIUS = 6;

// What the game tells the scene about its options and slots; the defaults draw the sky and every
// bike opaque.
struct SceneOptions {
  bool fugly = false;           // "--fugly": the clear colour instead of the sky
  bool lens_flares = true;      // the "Enable Lens Flares" setting
  bool hide_rider = false;      // the viewed bike without its rider in the rider view
  const SlotKind* kinds = nullptr;  // per slot; null: no slot is a ghost or hidden
  bool online = false;
  float ghost_fade_distance = 10;  // ft
  bool (*hidden)(int slot) = nullptr;  // the replay rules leave this slot out
};
extern SceneOptions scene_options;

// The ground drawn by scene_draw; null while no track is loaded.
void scene_set_ground(Terrain* terrain);

// The race's bikes, one per slot (null for an empty slot), drawn by scene_draw; count 0 for none.
void scene_set_bikes(Bike* const* bikes, int count);
// Whether the viewed bike is drawn from inside (the rider view) rather than as any other bike.
extern bool scene_first_person;

// Draws the world from the camera at pos with rotation rot and the horizontal field of view fov
// (degrees, at 4:3) for the viewed slot (-1 for none), into the current frame, with the
// projection from the window and the lighting's planes. Bikes and statues wholly outside the
// view are left out. Leaves the projection and modelview as it found them.
void scene_draw(const float pos[3], const float rot[9], float fov, int viewed_slot);
