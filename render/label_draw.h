// The position-log labels and the robots' racing lines drawn into the scene.
#pragma once

// Every label at least 2 ft in front of the camera plane, farthest first, as a white speech
// bubble turned about the vertical to face the camera with its text in black, over everything
// (no depth test).
void labels_draw(const float camera[3], const float rot[9]);

// Every learnt racing line as a white line strip, fading with the distance from the camera.
void racing_lines_draw(const float camera[3]);
