// The track's statues (trackside objects and the start gate pieces) drawn with their models.
#pragma once

// Draws every statue that has a model and a texture, lit by the sun, from the camera at camera;
// at a model detail of 10 or less statues farther than 20 * detail^2 ft are left out. Camera-
// facing statues beyond their level-of-detail distance are turned towards the camera.
void statues_draw(const float camera[3]);
