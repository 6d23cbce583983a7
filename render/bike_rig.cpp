// The rider rig: limbs by two-bone reach onto the bars and feet, the head frame, the tilt.
#include "render/bike_rig.h"

#include <algorithm>
#include <cmath>

#include "physics/rider.h"

namespace {

// A zero-length vector stays zero instead of dividing by zero.
Vec3d normalize(Vec3d v) {
  const double l = length(v);
  return l > 0 ? v * (1 / l) : Vec3d{0, 0, 0};
}

Vec3d vec_of(const float* v) { return {v[0], v[1], v[2]}; }

// The rotation is stored as the bone's x, y and z axes, three floats each; the translation is the
// joint's world position.
void store_bone(ModelBone& bone, const float centre[3], Vec3d t, Vec3d x, Vec3d y, Vec3d z) {
  std::copy(centre, centre + 3, bone.centre);
  set3(bone.translation, t);
  set3(bone.rotation, x);
  set3(bone.rotation + 3, y);
  set3(bone.rotation + 6, z);
}

}  // namespace

// g is how far along root→end the joint's foot lies, from a² - g² = b² - (d - g)²; with a = b = 1
// and d = 1, g = 0.5 and the joint sits 0.866 off the line. The offset follows the pole's part
// across the line, so a pole on the line leaves the joint on it. If end equals root, the line
// defaults to -y.
Vec3d two_bone_ik(Vec3d root, double a, Vec3d end, double b, Vec3d pole) {
  const Vec3d e = end - root;
  double d = length(e);
  const Vec3d n = d > 0 ? e * (1 / d) : Vec3d{0, -1, 0};
  d = std::min(d, 0.95 * (a + b));
  d = std::max(d, std::max(std::fabs(a - b), 1e-6));
  const double g = (a * a + d * d - b * b) / (2 * d);
  const Vec3d q = pole - root;
  const Vec3d u = normalize(q - n * dot(q, n));
  return root + n * g + u * std::sqrt(std::max(a * a - g * g, 0.0));
}

// ODE's rotation is three rows of four, so r[0], r[4], r[8] is the first column: the body's x axis
// in world space.
BodyPose body_pose(dBodyID body) {
  const dReal* p = dBodyGetPosition(body);
  const dReal* r = dBodyGetRotation(body);
  return {{p[0], p[1], p[2]}, {{r[0], r[4], r[8]}, {r[1], r[5], r[9]}, {r[2], r[6], r[10]}}};
}

Vec3d pose_vector(const BodyPose& pose, Vec3d v) {
  return pose.axis[0] * v.x + pose.axis[1] * v.y + pose.axis[2] * v.z;
}

Vec3d pose_point(const BodyPose& pose, const float p[3]) { return pose.pos + pose_vector(pose, vec_of(p)); }

// With d = 0.85 ft, k = 0.4 and 0.15 of the z axis is added to y. The axes are then rebuilt
// orthonormal from x. A NaN d also returns unchanged.
void bike_draw_poses(const Bike* bike, BodyPose poses[BODY_COUNT]) {
  for (int i = 0; i < BODY_COUNT; i++) poses[i] = body_pose(bike->bodies[i]);
  const RiderPosePoints& rp = bike->info.rider_pose;
  BodyPose& rider = poses[BODY_RIDER];
  const float s[3] = {0, rp.shoulder[0][1], rp.shoulder[0][2]};
  const float h[3] = {0, rp.hand[0][1], rp.hand[0][2]};
  const double d = length(pose_point(rider, s) - pose_point(poses[BODY_STEERING], h));
  if (!(d < 1.25)) return;
  const double k = std::min(1.25 - d, 1.0);
  const Vec3d hip = pose_point(rider, rp.hip[0]);
  const Vec3d x = rider.axis[0];
  Vec3d up = normalize(rider.axis[1] + rider.axis[2] * (0.375 * k));
  const Vec3d back = normalize(cross(x, up));
  up = cross(back, x);
  rider.axis[1] = up;
  rider.axis[2] = back;
  // Shifting the position by the left hip's drift keeps that hip fixed while the body turns.
  rider.pos = rider.pos + (hip - pose_point(rider, rp.hip[0]));
}

// Bones 0 and 1 are the left and right forearms, 2 and 3 the upper arms, 4 and 5 the shins, 6 and
// 7 the thighs, and 8 the body.
void rider_bones(const Bike* bike, const BodyPose poses[BODY_COUNT], ModelBone bones[RIDER_BONES]) {
  const RiderPosePoints& rp = bike->info.rider_pose;
  const float(*centre)[3] = bike->info.rider_bone_centres;
  const BodyPose& rider = poses[BODY_RIDER];
  const BodyPose& steer = poses[BODY_STEERING];

  // Arms: shoulders on the rider, hands on the bars.
  const Vec3d sl = pose_point(rider, rp.shoulder[0]), sr = pose_point(rider, rp.shoulder[1]);
  const Vec3d hl = pose_point(steer, rp.hand[0]), hr = pose_point(steer, rp.hand[1]);
  const Vec3d hw = hr - hl;
  // m is how much higher the right shoulder is than the left. Each elbow hint drops 1.5 ft per ft
  // the opposite shoulder is higher; the right one drops a further 0.125 ft per unit of throttle.
  const double m = (sr - sl).y;
  const float throttle = bike->controls.throttle;
  const float hint_l[3] = {rp.shoulder[0][0] - 0.5f, rp.shoulder[0][1] - (float(std::max(m, 0.0)) * 1.5f + 1),
                           rp.shoulder[0][2] + 2};
  const float hint_r[3] = {rp.shoulder[1][0] + 0.5f,
                           rp.shoulder[1][1] - (float(std::max(-m, 0.0)) * 1.5f + 0.125f * throttle + 0.9f),
                           rp.shoulder[1][2] + 2};
  // The bar span hw pushes each elbow's pole outwards, the left one against it and the right one
  // along it.
  const Vec3d el = two_bone_ik(sl, rp.upper_arm, hl, rp.forearm, pose_point(rider, hint_l) - hw);
  const Vec3d er = two_bone_ik(sr, rp.upper_arm, hr, rp.forearm, pose_point(rider, hint_r) + hw);
  const Vec3d spine = pose_vector(rider, {0, double(rp.shoulder[0][1]) - rp.hip[0][1],
                                          double(rp.shoulder[0][2]) - rp.hip[0][2]});
  const Vec3d shoulder[2] = {sl, sr}, elbow[2] = {el, er}, hand[2] = {hl, hr};
  for (int side = 0; side < 2; side++) {
    const double sign = side == 0 ? -1 : 1;  // the left bones' x axes point outwards too
    // The upper arm's z axis is across both the arm and the spine, and y completes the frame.
    const Vec3d x = normalize((elbow[side] - shoulder[side]) * sign);
    const Vec3d z = normalize(cross(x, spine));
    store_bone(bones[2 + side], centre[2 + side], shoulder[side], x, cross(z, x), z);
    const Vec3d fx = normalize((hand[side] - elbow[side]) * sign);
    const Vec3d fy = normalize(cross(hw * sign, fx));
    store_bone(bones[side], centre[side], elbow[side], fx, fy, cross(fx, fy));
  }

  // Legs: hips on the rider, feet on the pegs, the ground or the crash limbs.
  const FootTargets feet = rider_foot_targets(bike);
  const Vec3d hip[2] = {pose_point(rider, rp.hip[0]), pose_point(rider, rp.hip[1])};
  // The knee poles are 2 ft along the rider's -z and 0.5 ft outwards from each hip.
  const float knee_l[3] = {rp.hip[0][0] - 0.5f, rp.hip[0][1], rp.hip[0][2] - 2};
  const float knee_r[3] = {rp.hip[1][0] + 0.5f, rp.hip[1][1], rp.hip[1][2] - 2};
  const Vec3d knee_hint[2] = {pose_point(rider, knee_l), pose_point(rider, knee_r)};
  const Vec3d q = hip[1] - hip[0];
  for (int side = 0; side < 2; side++) {
    const Vec3d foot = vec_of(feet.point[side]);
    const Vec3d knee = two_bone_ik(hip[side], rp.thigh, foot, rp.shin, knee_hint[side]);
    const Vec3d y = normalize(hip[side] - knee);
    const Vec3d z = normalize(cross(q, y));
    store_bone(bones[6 + side], centre[6 + side], hip[side], cross(y, z), y, z);
    const Vec3d sy = normalize(knee - foot);
    const Vec3d n = cross(hip[side] - knee, foot - knee);
    const double w = feet.weight[side];
    // r blends from the hip line q towards the leg plane's normal by the foot's weight. A nearly
    // straight leg has no usable normal, so q is used alone.
    const Vec3d r = dot(n, n) >= 0.001 ? q + (n - q) * w : q;
    const Vec3d sz = normalize(cross(r, sy));
    store_bone(bones[4 + side], centre[4 + side], knee, cross(sy, sz), sy, sz);
  }

  // The body between the hips and the shoulders.
  const float pelvis[3] = {0, rp.hip[0][1], rp.hip[0][2]};
  const float chest[3] = {0, rp.shoulder[0][1], rp.shoulder[0][2]};
  const Vec3d t = pose_point(rider, pelvis);
  const Vec3d x = rider.axis[0];
  const Vec3d y = normalize(pose_point(rider, chest) - t);
  store_bone(bones[8], centre[8], t, x, y, cross(x, y));
}

// A forward velocity loses its component along the rider's z. If z - v is shorter than 32, the
// velocity is scaled by that length over 32. The look direction's y is lifted by rho(60 -
// rho)·7/1200 + rho/4; for rho = 1 that is about 0.59.
BodyPose rider_head_pose(const Bike* bike, const BodyPose poses[BODY_COUNT]) {
  const BodyPose& rider = poses[BODY_RIDER];
  const Vec3d zb = rider.axis[2], yb = rider.axis[1];
  Vec3d v = to_vec(dBodyGetLinearVel(bike->bodies[BODY_RIDER]));
  if (dot(zb, v) >= 0) v = v - zb * dot(zb, v);
  Vec3d d0 = zb - v;
  if (length(d0) < 32) d0 = zb - v * (length(d0) / 32);
  const double rho = std::sqrt(d0.x * d0.x + d0.z * d0.z);
  const Vec3d dir = normalize({d0.x, std::max(rho * (60 - rho) * 7 / 1200, 0.0) + rho / 4, d0.z});
  const double root = std::sqrt(3.25);
  // Both vectors are unit, since 1.5² + 1² = 3.25.
  const Vec3d u0 = (yb * 1.5 - zb) * (1 / root), b0 = (yb * 1.5 + zb) * (1 / root);
  const Vec3d world_up{0, 1, 0};
  const Vec3d to_up = world_up - u0;
  const double up_len = length(to_up);
  const Vec3d u = up_len > 0 ? u0 + to_up * (std::min(0.5, up_len) / up_len) : u0;
  // The direction is reflected across u0, held within 0.75 of b0, then loses two thirds of its u0
  // part. The head's z axis follows it, with x = u × z.
  Vec3d dd = dir + u0 * (2 * dot(dir, u0));
  const Vec3d off = dd - b0;
  if (length(off) > 0.75) dd = b0 + off * (0.75 / length(off));
  dd = dd - u0 * ((2.0 / 3.0) * dot(dd, u0));
  BodyPose head;
  head.pos = pose_point(rider, bike->info.rider_pose.neck);
  head.axis[0] = normalize(cross(u, dd));
  head.axis[1] = normalize(cross(dd, head.axis[0]));
  head.axis[2] = normalize(dd);
  return head;
}
