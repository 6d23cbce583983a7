// The camera globals.
#include "render/camera.h"

float camera_pos[3];
// Identity until a scene is drawn: right, up and back are the world axes.
float camera_rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
float listener_velocity[3];
bool camera_placed;
