// One frame of the 3D world for a camera: the camera globals the sound listens from, the clear
// colour, the track's fog and the ground. The bikes, sky and the track's objects join in their
// places of the drawing order.
#pragma once

#include "render/camera.h"

struct Bike;
struct Terrain;

// The clear colour of every frame (until the sky is drawn over it).
constexpr float SCENE_CLEAR_COLOR[3] = {0.196078f, 0.6f, 0.8f};

// Ground triangles drawn by the last scene_draw.
extern int scene_ground_triangles;

// The ground drawn by scene_draw; null while no track is loaded.
void scene_set_ground(Terrain* terrain);

// The race's bikes, one per slot (null for an empty slot), drawn by scene_draw; count 0 for none.
void scene_set_bikes(Bike* const* bikes, int count);
// Whether the viewed bike is drawn from inside (the rider view) rather than as any other bike.
extern bool scene_first_person;

// Draws the world from the camera at pos with rotation rot and the horizontal field of view fov
// (degrees, at 4:3) for the viewed slot (-1 for none), into the current frame: projection from
// the window and the lighting's planes, clear, fog, ground (depth test less-or-equal, so near
// ground hides far ground), the bikes and the statues. Leaves the projection and modelview as it found them.
void scene_draw(const float pos[3], const float rot[9], float fov, int viewed_slot);
