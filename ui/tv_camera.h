// The TV view's cameras with no GL: the key-frame camera's splines, the hand-over from camera to
// camera at the timing gates, and the per-step aiming of a trackside or the free camera.
#pragma once

#include <cstdint>

#include "track/cameras.h"

struct CameraKey;

// Which of a TvCamera's working values holds what.
enum TvWork { TV_YAW, TV_PITCH, TV_YAW_RATE, TV_PITCH_RATE };

// The free camera (index -1, or any index outside the camera list).
extern TvCamera tv_free_camera;
// The camera the TV view draws from for index (the free camera outside the list).
TvCamera& tv_camera_at(int index);

// The key-frame camera at tick: keys sorted by tick, count >= 1. Before the first key and
// after the last it sits on that key; between keys positions and the quaternion run on cubics
// through the neighbouring keys (the quaternions first flipped into the hemisphere of the later
// key) and the field of view is linear.
void keycam_pose(const CameraKey* keys, int count, int32_t tick, float pos[3], float rot[4], float* fov);

// The camera that takes over for a rider who has passed `gates` lap-sequence gates (with the
// loaded timing and gate_camera), or current when none does: only a trackside camera (current
// within 0..camera_count-1) hands over. Sets *cut when the camera changes.
int tv_camera_switch(int current, int camera_count, int32_t gates, bool* cut);

// What tv_camera_step works with: the controls (steer is 0, shift is 4), the followed bike's
// frame position and velocity (ft, ft/s; velocity 0 while paused), the cut flag and whether the
// camera aims by itself.
struct TvStepInputs {
  const double* controls;
  float target[3];
  float velocity[3];
  bool cut;
  bool automatic;
};
// One SIM_STEP of aiming: yaw and pitch rates follow the target's bearing within an
// acceleration of pi rad/s² (set outright on a cut), the field of view follows autofovsize.
void tv_camera_step(TvCamera& camera, const TvStepInputs& in);

// Rotation (row-major, columns right, up, back) of a camera looking along yaw and pitch: the
// view direction is (sin yaw cos pitch, sin pitch, cos yaw cos pitch).
void tv_camera_rotation(float yaw, float pitch, float rot[9]);
// Rotation matrix of a unit quaternion (x, y, z, w), in the same layout.
void quaternion_rotation(const float q[4], float rot[9]);

// Where the TV view looks from in a frame.
struct TvView {
  float pos[3];
  float rot[9];
  float fov;         // degrees
  bool leaderboard;  // a trackside camera: the ticker and lap box are drawn
};
// The key-frame camera when key mode is on and there are keys, else the camera of index (the
// free camera outside the list).
TvView tv_view_pose(const CameraKey* keys, int key_count, bool key_mode, int index, int32_t tick);

struct Terrain;
// The followed bike as the TV view's step sees it.
struct TvFollow {
  float position[3];  // frame body, ft
  float velocity[3];  // ft/s; 0 while paused
  int32_t gates;      // lap-sequence gates passed
  int32_t tick;       // the session's tick of the step
};
// One step of the TV view while the player is not riding: with automatic aiming the camera
// hands over at the gates, then the current camera aims (follow null: no bike, nothing to aim
// at). A step that does not carry on from the last aimed one (another camera, or a tick other
// than the same or the next: the view just opened, the demo was rewound or skipped) aims as on
// a hand-over, straight at the bike. Then the free camera flies on the throttle and front brake, at least 2 ft over the
// ground, with the "Field Of View" setting free_fov.
void tv_view_step(int* camera_index, int camera_count, bool automatic, const double* controls,
                  const TvFollow* follow, const Terrain* ground, float free_fov);
