// Fork and shock: force-limited joint motors driven by the spring, air and damper model.
#include "physics/suspension.h"

#include <cmath>

#include "physics/clamp.h"

namespace {

// Atmospheric force on the fork's air column. Any extra force from compressing the column is added
// on top of this baseline.
constexpr float AIR_FORCE = 82.4616928f;  // lbf: 14.7 psi on two 48 mm fork tubes
constexpr float AIR_EXPONENT = 1.4f;
constexpr float PUSH_SPEED = 100;  // motor target speed while pushing
constexpr float TOP_OUT_RAMP = 32;  // full force after the first 1/32 of travel

// A motor that pushes with exactly `force` when positive and only resists motion when negative.
void set_slider_motor(dJointID joint, float force) {
  // A positive force drives the joint toward PUSH_SPEED with at most that force. A negative force
  // targets zero speed, so the motor only brakes motion, up to the same magnitude.
  dJointSetSliderParam(joint, dParamVel, force >= 0 ? PUSH_SPEED : 0);
  dJointSetSliderParam(joint, dParamFMax, std::fabs(force));
}

void set_hinge_motor(dJointID joint, float torque) {
  dJointSetHingeParam(joint, dParamVel, torque >= 0 ? PUSH_SPEED : 0);
  dJointSetHingeParam(joint, dParamFMax, std::fabs(torque));
}

}  // namespace

// Rebound (v >= 0) gives a negative d, so 8*d is the lower bound and d/8 the upper one. For
// example, v = 1, hs_reb = 100 and ls_reb_adj = 20 give d = -100 and a result of -120, which lies
// inside [-800, -12.5].
float damping_force(float v, float hs_comp, float ls_comp_adj, float hs_reb, float ls_reb_adj) {
  if (v >= 0) {
    float d = -v * hs_reb;
    return clampf(d - ls_reb_adj, 8 * d, d / 8);
  }
  float c = -v * hs_comp;
  return clampf(c + ls_comp_adj, c / 8, 8 * c);
}

float fork_force(const Bike* bike, float x, float v) {
  const AppliedSetup& s = bike->setup;
  float travel = bike->info.fork_travel;
  float damping = damping_force(v, s.fork_hs_comp_k, s.fork_ls_comp_adj, s.fork_hs_reb_k, s.fork_ls_reb_adj);
  // c is the compression, held within 0..travel. The air spring follows (column/(column-c))^1.4.
  // For example, travel 1, gap 0.5 and c 0.75 give a ratio of 2 and about 135 lbf.
  float c = clampf(-x, 0, travel);
  float column = travel + s.fork_air_gap;
  float air = AIR_FORCE * (std::pow(column / (column - c), AIR_EXPONENT) - 1);
  // The ramp is 0 at full extension and reaches 1 once x falls to -travel/32. This fades the whole
  // force out as the fork tops out.
  float ramp = clampf(-TOP_OUT_RAMP * x / travel, 0, 1);
  return (air + (s.fork_preload - x) * s.fork_spring_k + damping) * ramp;
}

// Cubic Hermite segments meet at link_break. t runs 0..1 within a segment, the slopes are scaled
// by the segment width, and ratio is the derivative of compression with respect to u.
Linkage shock_linkage(const BikeInfo& info, float u) {
  float start = 0, w = info.link_break, p0 = 0, p1 = info.link_mid, s0 = info.link_slope0, s1 = info.link_slope_mid;
  if (u > info.link_break) {
    start = info.link_break;
    w = 1 - info.link_break;
    p0 = info.link_mid;
    p1 = info.link_end;
    s0 = info.link_slope_mid;
    s1 = info.link_slope1;
  }
  float t = (u - start) / w;
  float m0 = s0 * w, m1 = s1 * w;
  float c2 = 3 * (p1 - p0) - 2 * m0 - m1;
  float c3 = 2 * (p0 - p1) + m0 + m1;
  return {p0 + m0 * t + c2 * t * t + c3 * t * t * t, (m0 + 2 * c2 * t + 3 * c3 * t * t) / w};
}

float shock_torque(const Bike* bike, float theta, float omega) {
  const AppliedSetup& s = bike->setup;
  float max_angle = bike->info.swingarm_max_angle;
  Linkage link = shock_linkage(bike->info, clampf(-theta / max_angle, 0, 1));
  float damping = damping_force(omega * link.ratio, s.shock_hs_comp_k, s.shock_ls_comp_adj, s.shock_hs_reb_k,
                                s.shock_ls_reb_adj);
  // The shock force along its stroke becomes hinge torque through the motion ratio.
  float torque = ((link.compression + s.shock_preload) * s.shock_spring_k + damping) * link.ratio;
  return torque * clampf(-TOP_OUT_RAMP * theta / max_angle, 0, 1);
}

void suspension_update(Bike* bike) {
  dJointID fork = bike->joints[JOINT_FORK];
  // The fork and shock state are read fresh at every step, so the motors always act on the current
  // position and rate.
  set_slider_motor(fork, fork_force(bike, float(dJointGetSliderPosition(fork)), float(dJointGetSliderPositionRate(fork))));
  dJointID arm = bike->joints[JOINT_SWINGARM];
  set_hinge_motor(arm, shock_torque(bike, float(dJointGetHingeAngle(arm)), float(dJointGetHingeAngleRate(arm))));
}
