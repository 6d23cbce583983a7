// Bikes and riders on screen: each bike's models and textures loaded when it is built, and
// bike_draw placing the six bike parts, the skinned rider, the head and the number plates at
// the poses of its bodies.
#pragma once

#include "physics/bike.h"

// Drawing modes: an ordinary bike; the viewed bike with its rider hidden; the viewed bike with
// the first-person rider body.
enum BikeDrawMode : int { BIKE_DRAW_NORMAL, BIKE_DRAW_NO_RIDER, BIKE_DRAW_FIRST_PERSON };

// Installs the appearance hooks, so bikes built from now on load their looks.
void bike_draw_install();

// Loads the bike's models and textures and makes its number plate (the appearance hook).
void bike_look_load(Bike* bike);
void bike_look_release(Bike* bike);

// Draws the bike in a lit pass with the camera at camera (world, ft) for the level of detail.
// Expects depth testing and the view matrix set; leaves lighting and texturing off.
void bike_draw(const Bike* bike, int mode, const float camera[3]);
