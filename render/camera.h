// The camera of the last drawn scene, which the engine sound listens from. No GL, so the sound
// and the tools read it without a window.
#pragma once

// Rewritten at the start of every scene drawing: the camera position (ft) and rotation,
// row-major, whose columns are the camera's right, up and back axes in the world.
extern float camera_pos[3];
extern float camera_rot[9];
// The velocity the listener moves with (ft/s): the rider body's in the rider view, else zero.
extern float listener_velocity[3];
// True when the frame being shown was drawn from a camera (the views without one yet leave it
// false, and the sound then listens from the viewed bike).
extern bool camera_placed;
