// The track's statues (trackside objects and the start gate pieces) drawn with their models.
#pragma once

#include "render/view_cull.h"

// Draws every statue that has a model and a texture, lit by the sun, seen from the view; a statue
// whose model lies wholly outside the view is left out. At a model detail of 10 or less statues farther than 20 * detail^2 ft are left out. Camera-
// facing statues beyond their level-of-detail distance are turned towards the camera.
void statues_draw(const ViewVolume& view);
