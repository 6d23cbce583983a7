// Key-frame splines, gate hand-overs and the aiming of the TV cameras.
#include "ui/tv_camera.h"

#include <algorithm>
#include <cmath>

#include "common/constants.h"
#include "core/console_commands.h"
#include "core/view_camera.h"
#include "race/timing.h"
#include "track/terrain.h"

TvCamera tv_free_camera;

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float DT = static_cast<float>(SIM_STEP);
constexpr float RATE_LIMIT = 2 * PI;        // rad/s, the target's own turn rate is clamped to this
constexpr float ERROR_LIMIT = PI / 2;       // rad, the yaw error the camera chases at once
constexpr float PITCH_GAIN = PI / 4;        // 1/s, pitch error to pitch rate
constexpr float ACCELERATION = PI;          // rad/s², how fast a rate may change
constexpr float HAND_YAW_RATE = 3 * PI / 8;  // rad/s at full steer
constexpr float HAND_PITCH_RATE = PI / 4;    // rad/s at full shift

float wrap(float a) {
  a = std::fmod(a + PI, 2 * PI);
  if (a < 0) a += 2 * PI;
  return a - PI;
}

bool same_sign(float a, float b) { return (a < 0) == (b < 0); }

float approach(float value, float target, float step) {
  return value + std::clamp(target - value, -step, step);
}

// The cubic through P and S with tangents from the neighbours T and U; r0 and r1 are the
// neighbouring intervals over the current one.
float key_cubic(float t, float p, float s, float u, float r0, float r1, float f) {
  const float c = s - p;
  const float m0 = r0 > 0 ? (c + (p - t) / r0) / 2 : 0;
  const float m1 = r1 > 0 ? (c + (u - s) / r1) / 2 : 0;
  return p + m0 * f + (3 * c - 2 * m0 - m1) * f * f + (m0 + m1 - 2 * c) * f * f * f;
}

}  // namespace

TvCamera& tv_camera_at(int index) {
  if (index >= 0 && index < static_cast<int>(tv_cameras.size())) return tv_cameras[index];
  return tv_free_camera;
}

void keycam_pose(const CameraKey* keys, int count, int32_t tick, float pos[3], float rot[4], float* fov) {
  int i = 0;
  while (i < count && keys[i].tick <= tick) i++;
  if (i == count || i == 0) {
    const CameraKey& k = keys[i == count ? count - 1 : 0];
    std::copy(k.pos, k.pos + 3, pos);
    std::copy(k.rot, k.rot + 4, rot);
    *fov = k.fov;
    return;
  }
  const CameraKey &P = keys[i - 1], &S = keys[i], &T = keys[std::max(i - 2, 0)], &U = keys[std::min(i + 1, count - 1)];
  const double span = static_cast<double>(S.tick) - P.tick;
  float f = 0, r0 = 0, r1 = 0;
  if (span > 0) {
    f = static_cast<float>(std::clamp((static_cast<double>(tick) - P.tick) / span, 0.0, 1.0));
    r0 = static_cast<float>((static_cast<double>(P.tick) - T.tick) / span);
    r1 = static_cast<float>((static_cast<double>(U.tick) - S.tick) / span);
  }
  for (int k = 0; k < 3; k++) pos[k] = span > 0 ? key_cubic(T.pos[k], P.pos[k], S.pos[k], U.pos[k], r0, r1, f) : P.pos[k];
  // The same rotation lies at q and -q: take the neighbours on S's side, so the spline turns
  // the short way.
  float q[3][4];
  const CameraKey* others[3] = {&T, &P, &U};
  for (int n = 0; n < 3; n++) {
    const float* o = others[n]->rot;
    const float dot = o[0] * S.rot[0] + o[1] * S.rot[1] + o[2] * S.rot[2] + o[3] * S.rot[3];
    for (int k = 0; k < 4; k++) q[n][k] = dot < 0 ? -o[k] : o[k];
  }
  float length = 0;
  for (int k = 0; k < 4; k++) {
    rot[k] = span > 0 ? key_cubic(q[0][k], q[1][k], S.rot[k], q[2][k], r0, r1, f) : q[1][k];
    length += rot[k] * rot[k];
  }
  length = std::sqrt(length);
  if (length > 1e-12f)
    for (int k = 0; k < 4; k++) rot[k] /= length;
  *fov = P.fov + (S.fov - P.fov) * f;
}

int tv_camera_switch(int current, int camera_count, int32_t gates, bool* cut) {
  *cut = false;
  if (timing.normal_count < 1 || current < 0 || current >= camera_count || gates < 0) return current;
  const int32_t checkpoint = lap_checkpoint(gates);
  if (checkpoint < 0 || checkpoint >= GATE_CAMERA_COUNT) return current;
  const int next = gate_camera[checkpoint];
  // A hand-over to a camera the file never added would leave the trackside cameras for good.
  if (next < 0 || next >= camera_count || next == current) return current;
  *cut = true;
  return next;
}

void tv_camera_step(TvCamera& camera, const TvStepInputs& in) {
  float* w = camera.work;
  float base_yaw = w[TV_YAW], base_pitch = w[TV_PITCH];
  float want_yaw_rate, want_pitch_rate;
  if (in.automatic) {
    float r[3], ahead[3];
    for (int k = 0; k < 3; k++) {
      r[k] = in.target[k] - camera.position[k];
      ahead[k] = r[k] + in.velocity[k] * DT;
    }
    const float yaw = std::atan2(r[0], r[2]);
    const float yaw_rate = std::clamp(wrap(std::atan2(ahead[0], ahead[2]) - yaw) / DT, -RATE_LIMIT, RATE_LIMIT);
    if (in.cut) base_yaw = yaw;
    const float e = std::clamp(wrap(yaw - base_yaw), -ERROR_LIMIT, ERROR_LIMIT);
    want_yaw_rate = e + (same_sign(yaw_rate, e) ? yaw_rate : 0);

    const float pitch = std::atan2(r[1], std::hypot(r[0], r[2]));
    const float pitch_ahead = std::atan2(ahead[1], std::hypot(ahead[0], ahead[2]));
    const float pitch_rate = std::clamp((pitch_ahead - pitch) / DT, -RATE_LIMIT, RATE_LIMIT);
    if (in.cut) base_pitch = pitch;
    const float ep = pitch - base_pitch;
    want_pitch_rate = (same_sign(pitch_rate, ep) ? pitch_rate : 0) + ep * PITCH_GAIN;

    if (camera.autofovsize > 0) {
      const float distance = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
      const float target = 2 * std::atan2(camera.autofovsize, distance) * 180 / PI;
      camera.fov = in.cut ? target : approach(camera.fov, target, DT * (2 * std::fabs(target - camera.fov) + 1));
    }
  } else {
    want_yaw_rate = static_cast<float>(in.controls[0]) * HAND_YAW_RATE;
    want_pitch_rate = static_cast<float>(in.controls[4]) * HAND_PITCH_RATE;
  }
  if (in.cut) {
    w[TV_YAW_RATE] = want_yaw_rate;
    w[TV_PITCH_RATE] = want_pitch_rate;
  } else {
    w[TV_YAW_RATE] = approach(w[TV_YAW_RATE], want_yaw_rate, ACCELERATION * DT);
    w[TV_PITCH_RATE] = approach(w[TV_PITCH_RATE], want_pitch_rate, ACCELERATION * DT);
  }
  w[TV_YAW] = wrap(base_yaw + DT * w[TV_YAW_RATE]);
  w[TV_PITCH] = std::clamp(base_pitch + DT * w[TV_PITCH_RATE], -PI / 2, PI / 2);
}

void tv_camera_rotation(float yaw, float pitch, float rot[9]) {
  const float cp = std::cos(pitch);
  const float back[3] = {-std::sin(yaw) * cp, -std::sin(pitch), -std::cos(yaw) * cp};
  // Level right axis (world up x back), then up = back x right.
  float right[3] = {back[2], 0, -back[0]};
  const float rl = std::hypot(right[0], right[2]);
  if (rl > 1e-6f) {
    right[0] /= rl, right[2] /= rl;
  } else {
    right[0] = -std::cos(yaw), right[2] = std::sin(yaw);  // straight up or down: keep the yaw's right
  }
  const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                       back[0] * right[1] - back[1] * right[0]};
  for (int i = 0; i < 3; i++) {
    rot[i * 3 + 0] = right[i];
    rot[i * 3 + 1] = up[i];
    rot[i * 3 + 2] = back[i];
  }
}

void quaternion_rotation(const float q[4], float m[9]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y - z * w), m[2] = 2 * (x * z + y * w);
  m[3] = 2 * (x * y + z * w), m[4] = 1 - 2 * (x * x + z * z), m[5] = 2 * (y * z - x * w);
  m[6] = 2 * (x * z - y * w), m[7] = 2 * (y * z + x * w), m[8] = 1 - 2 * (x * x + y * y);
}

TvView tv_view_pose(const CameraKey* keys, int key_count, bool key_mode, int index, int32_t tick) {
  TvView view{};
  if (key_mode && key_count > 0) {
    float q[4];
    keycam_pose(keys, key_count, tick, view.pos, q, &view.fov);
    quaternion_rotation(q, view.rot);
    return view;
  }
  const TvCamera& camera = tv_camera_at(index);
  std::copy(camera.position, camera.position + 3, view.pos);
  tv_camera_rotation(camera.work[TV_YAW], camera.work[TV_PITCH], view.rot);
  view.fov = camera.fov;
  view.leaderboard = &camera != &tv_free_camera;
  return view;
}

namespace {

constexpr float FREE_ACCELERATION = 80;  // ft/s² on the throttle or front brake
constexpr float FREE_DRAG = 60;          // ft/s² towards rest
constexpr float FREE_SPEED_MAX = 100;    // ft/s
constexpr float FREE_CLEARANCE = 2;      // ft over the averaged ground
float free_speed;                        // ft/s along the view direction
// The camera the last step aimed and at which tick, if a step with a bike came last. A camera's
// working values hold a stale aim once the view was away, another camera was chosen or the demo
// jumped in time.
bool aimed = false;
int aimed_camera;
int32_t aimed_tick;

}  // namespace

void tv_view_step(int* camera_index, int camera_count, bool automatic, const double* controls,
                  const TvFollow* follow, const Terrain* ground, float free_fov) {
  if (follow) {
    bool cut = false;
    if (automatic) *camera_index = tv_camera_switch(*camera_index, camera_count, follow->gates, &cut);
    const bool carries_on =
        aimed && *camera_index == aimed_camera && (follow->tick == aimed_tick || follow->tick == aimed_tick + 1);
    if (automatic && !carries_on) cut = true;
    aimed = true;
    aimed_camera = *camera_index;
    aimed_tick = follow->tick;
    TvStepInputs in{controls, {}, {}, cut, automatic};
    std::copy(follow->position, follow->position + 3, in.target);
    std::copy(follow->velocity, follow->velocity + 3, in.velocity);
    tv_camera_step(tv_camera_at(*camera_index), in);
  } else {
    aimed = false;
  }
  TvCamera& free = tv_free_camera;
  if (controls[1] > 0.5) free_speed = std::min(free_speed + FREE_ACCELERATION * DT, FREE_SPEED_MAX);
  if (controls[2] > 0.5) free_speed = std::max(free_speed - FREE_ACCELERATION * DT, -FREE_SPEED_MAX);
  free_speed = approach(free_speed, 0, FREE_DRAG * DT);
  if (std::fabs(free_speed) > 0.0001f) {
    const float yaw = free.work[TV_YAW], pitch = free.work[TV_PITCH];
    const float d = free_speed * DT;
    free.position[0] += d * std::sin(yaw) * std::cos(pitch);
    free.position[1] += d * std::sin(pitch);
    free.position[2] += d * std::cos(yaw) * std::cos(pitch);
    if (ground && ground->heights)
      free.position[1] = std::max(free.position[1], ground_average(ground, free.position[0], free.position[2]) + FREE_CLEARANCE);
  }
  free.fov = free_fov;
}
