// The auto pilot's riding: the scripted start, and the normal and recovery controllers that turn
// the path and the bikes ahead into the controls a rider has (lean by counter-steering,
// throttle, brakes, clutch), with the riding aids every robot has.
#include <ode/ode.h>

#include <algorithm>
#include <cmath>

#include "common/tick.h"
#include "physics/bike.h"
#include "physics/drivetrain.h"
#include "physics/lean.h"
#include "physics/rider.h"
#include "physics/setup.h"
#include "physics/steering.h"
#include "robots/autopilot.h"
#include "robots/autopilot_field.h"
#include "robots/autopilot_path.h"
#include "track/terrain.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double GRAVITY = 32;              // ft/s²
constexpr double STUCK_SECONDS = 3;
constexpr double DRAG_SECONDS = 19;
constexpr double JUMP_TARGET_SECONDS = 40;
constexpr float LIFT_CLEARANCE = 0.5f;  // ft above the ground a lifted bike is set down from
constexpr double DRAG_FORCE = 2000;  // lbf the drag pulls the front wheel with
constexpr double RECOVERY_LEAN_MARGIN = 0.125;  // rad past the recovery's lean limit before it slows
constexpr double RESTING_ON_FOOT_ROLL = 0.35;   // rad: a slow bike leaning more rests on the foot
constexpr double RESTING_ON_FOOT_SPEED = 3;     // ft/s, slow enough for the foot to right the bike
constexpr double RECOVERY_FOLLOW_MIN_SPEED = 5;  // ft/s: slower, a recovering bike has no direction to follow in
constexpr int32_t LAUNCH_LOOK_POINTS = 4;  // path points (1 s) a launch looks ahead for its hand-over speed
constexpr double RECOVERY_TURN_SPEED = 7;    // ft/s a recovering bike turns round at
constexpr double RECOVERY_SLOW_LEAN = 1.0 / 6;  // rad the recovery leans below 10 ft/s
constexpr double RECOVERY_DIRECT_STEER_SPEED = 4;  // ft/s: slower, the recovery steers straight at its target
constexpr double RECOVERY_DIRECT_STEER = 0.5;      // of full lock, at most, steering straight at it
constexpr double STANDSTILL_REACH = 1;  // ft a bike standing still stays within
constexpr double BLOCKED_SECONDS = 2;   // s a recovering bike stands still before it backs off
constexpr double BACK_OFF_SECONDS = 1.5;
constexpr double BLOCKED_CLEAR = 15;    // ft: with another bike this near it may be waiting for it
constexpr double LOCKED_SECONDS = 1;    // s a front wheel rests on another bike before it backs off
constexpr double LOCKED_SPEED = 8;      // ft/s: faster, a wheel over another bike is passing it
constexpr double TANGLED_REACH = 8;     // ft between frames: nearer, two bikes may be hooked together
constexpr double TANGLED_SECONDS = 8;   // s so near without progress before a robot is lifted clear
constexpr double TANGLED_CLEAR = 10;    // ft from any other bike to the point it is lifted to
constexpr double FACE_CLIMB_SPEED = 10;  // ft/s a robot keeps up a face behind a slower bike
constexpr double LONG_FLIGHT_SECONDS = 0.3;  // s with both wheels off the ground: a jump, not a hop
constexpr double LANDING_SPEED = 30;  // ft/s: faster, a flight and its landing keep bars straight, brakes off
constexpr double JUMP_BLOCKED_SHARE = 0.5;  // of the take-off speed: a slower bike ahead blocks a jump
constexpr double FACE_CLEARANCE = 10;    // ft between frames: nearer, it slows behind the bike on the face
constexpr double JUMP_ROLL_SPEED = 15;   // ft/s a jump is rolled at, as the lap teacher rolls one
constexpr double JUMP_COMMIT_SECONDS = 1.2;  // s before take-off: nearer, a robot flies the jump as planned
constexpr double LANDING_REACH = 8;      // ft from the path over a jump within which a bike is on it
constexpr int32_t LANDING_POINTS = 2;    // path points after the touch-down that are the landing
constexpr int32_t JUMP_FACE_POINTS = 2;  // path points before the take-off that are the face
constexpr double BRAKE_FULL_ROLL = 0.4;   // rad of lean up to which a robot brakes in full
constexpr double BRAKE_LEAST_ROLL = 0.9;  // rad from which it brakes with a fifth of the brakes
constexpr double FIRM_LEAN = 0.7;  // rad a robot leans on good ground without running out of grip
constexpr double UPRIGHT_SPEED = 7.5;  // ft/s: slower, the normal controller asks for no lean and puts a foot down

// Angular velocity of the frame in its own axes.
Vec3d frame_spin(const Bike* bike) {
  dVector3 w;
  const dReal* world = dBodyGetAngularVel(bike->bodies[BODY_FRAME]);
  dBodyVectorFromWorld(bike->bodies[BODY_FRAME], world[0], world[1], world[2], w);
  return {w[0], w[1], w[2]};
}

// The horizontal part of the frame's forward axis.
Vec3d frame_forward_flat(const Bike* bike) {
  const dReal* r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
  return {-r[2], 0, -r[10]};
}

// Horizontal distance between two bikes' frames (ft).
double horizontal_gap(const Bike* a, const Bike* b) {
  const dReal* p = dBodyGetPosition(a->bodies[BODY_FRAME]);
  const dReal* q = dBodyGetPosition(b->bodies[BODY_FRAME]);
  return std::hypot(q[0] - p[0], q[2] - p[2]);
}

float slip_speed(const WheelState& wheel) {
  return std::sqrt(wheel.slip_velocity[0] * wheel.slip_velocity[0] + wheel.slip_velocity[1] * wheel.slip_velocity[1] +
                   wheel.slip_velocity[2] * wheel.slip_velocity[2]);
}

// How fast a wheel's surface slides over the ground along the bike (ft/s): spinning faster than
// the bike moves, or turning slower than it, locked at worst.
double wheel_slide(const Bike* bike, const WheelState& wheel) {
  const dReal* r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
  const float* u = wheel.slip_velocity;
  return std::fabs(u[0] * r[2] + u[1] * r[6] + u[2] * r[10]);
}

// A tyre sliding over the ground grips less the faster it slides (the ground's friction falls
// with the slip). Stopped at the foot of a roller's face, a robot at full throttle spun its tyre
// at 50 ft/s and stood there until it was dragged, and the queue behind it stood too. Braking
// hard behind a slower bike, robots' rear tyres slid at 11-15 ft/s: the bike's antilock lets go
// of a brake only while the wheel slides and brakes in full again once it turns, the rear kept
// stepping out, and with the brakes let go the bike flicked over. A rider eases the throttle, or
// the brake, until the tyre bites; so does the robot: the share of a control that wheel keeps.
double traction_share(const Bike* bike, const WheelState& wheel) {
  constexpr double SLIP_BITES = 4;    // ft/s of slide that still drives or brakes the bike
  constexpr double SLIP_RANGE = 12;   // ft/s more over which the control eases to its least
  constexpr double LEAST = 0.3;
  if (wheel.depth <= 0) return 1;
  const double slide = wheel_slide(bike, wheel);
  if (slide <= SLIP_BITES) return 1;
  return std::max(LEAST, 1 - (slide - SLIP_BITES) / SLIP_RANGE);
}

// Keeps the bike on the gate: foot down, clutch out, both brakes, straight bars, second gear.
void hold(Bike* bike) {
  RiderControls& c = bike->controls;
  c.sit_dab = bike_crashed(bike) ? 0 : 1;
  setup_set_option(bike, OPTION_AUTO_SHIFT, false);
  c.clutch = 0;
  c.front_brake = c.rear_brake = 1;
  c.steer = 0;
  gear_set(bike, 1);
}

// The path's lowest speed over the next LAUNCH_LOOK_POINTS points from where the bike is: a
// launched bike this fast can ride on along its path without braking.
double launch_hand_over_speed(const Bike* bike, const AutoPilot& pilot) {
  const int32_t i0 = static_cast<int32_t>(autopilot_path_position(bike));
  double speed = std::fabs(path_point(pilot, i0).speed);
  for (int32_t i = i0 + 1; i <= i0 + LAUNCH_LOOK_POINTS; ++i) speed = std::min(speed, double(std::fabs(path_point(pilot, i).speed)));
  return speed - 1;
}

// The scripted start; true when it drove the bike this step.
bool start_sequence(Bike* bike, AutoPilot& pilot, const AutopilotContext& context) {
  RiderControls& c = bike->controls;
  const double now = sim_tick * SIM_STEP;
  const double ready = context.start_ready_tick * SIM_STEP;
  const double start = race_start_tick * SIM_STEP;
  const float full = bike_crashed(bike) ? 0.0f : 1.0f;
  if (pilot.start_timer == 0) pilot.start_timer = float(2 * context.random_u());
  if (now < ready) {
    // Blip the engine for 0.25-0.75 s about every 2-2.5 s.
    hold(bike);
    if (pilot.start_timer < 0) {
      c.throttle = full;
      if (now > -pilot.start_timer) pilot.start_timer = float(std::min(now + 2 + 0.5 * context.random_u(), ready));
    } else {
      c.throttle = 0;
      if (now > pilot.start_timer) pilot.start_timer = float(-(now + 0.25 + 0.5 * context.random_u()));
    }
    return true;
  }
  if (pilot.start_timer <= ready) pilot.start_timer = float(ready + 0.125 + 0.375 * context.random_u());
  if (pilot.start_timer < start) {
    if (now < pilot.start_timer) {
      hold(bike);
      c.throttle = 0;
      return true;
    }
    const Personality& p = PERSONALITIES[pilot.personality];
    pilot.start_timer = float(start + p.reaction_min + (p.reaction_max - p.reaction_min) * context.random_u());
  }
  if (now < pilot.start_timer) {
    hold(bike);
    c.throttle = full;
    return true;
  }
  if (pilot.launch_end_tick >= 0) return false;
  if (now < pilot.start_timer + 2) {
    double clutch = 4 * (now - pilot.start_timer);
    const bool shifting = clutch >= 0.75;
    // The launch hands the bike over to its path as soon as it is as fast as the path ahead, not
    // after a fixed 2 s: by then a robot on a quick start was well above its path's speed, braked
    // hard while it leaned onto its line and fell.
    if (shifting && bike_frame_speed(bike) >= launch_hand_over_speed(bike, pilot)) return false;
    setup_set_option(bike, OPTION_AUTO_SHIFT, shifting);
    if (shifting)
      clutch = std::min(clutch, 1.0);
    else
      gear_set(bike, 1);
    c.throttle = full;
    c.sit_dab = bike_crashed(bike) ? 0 : float(1 - clutch);
    c.clutch = float(clutch);
    c.front_brake = c.rear_brake = 0;
    c.steer = 0;
    return true;
  }
  return false;
}

// The steering PD towards a steer angle (rad) of the front wheel, with dead bands so small
// errors leave the bars alone.
double steer_pd(const Bike* bike, double target) {
  const double delta = dJointGetHingeAngle(bike->joints[JOINT_STEERING]);
  const double e = std::clamp(target - delta, -0.25, 0.25);
  constexpr double BAND = 1.0 / 32;
  const double e1 = e > BAND ? (e - BAND) * 8 : e < -BAND ? (e + BAND) * 8 : 0;
  double r = e1 - dJointGetHingeAngleRate(bike->joints[JOINT_STEERING]);
  constexpr double RATE_BAND = 0.00041667;
  r = r > RATE_BAND ? r - RATE_BAND : r < -RATE_BAND ? r + RATE_BAND : 0;
  return std::clamp(r * 0.5, -0.6666667, 0.6666667);
}

// The frame's pitch (rad, positive nose up): the climb of its forward (-z) axis.
double frame_pitch(const Bike* bike) {
  const dReal* r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
  return std::asin(std::clamp(double(-r[6]), -1.0, 1.0));
}

// The slope (rad, positive rising) of the ground where a bike flying from p at velocity u comes
// down, along its way; the slope under it when it is not found within LANDING_LOOK seconds.
double landing_slope(const Terrain* terrain, const dReal* p, const dReal* u) {
  constexpr double LANDING_LOOK = 3, LANDING_STEP = 1.0 / 16;  // s
  constexpr double FRAME_ABOVE_WHEELS = 1.5;  // ft of the frame above the wheels' lowest point
  const double h = std::hypot(u[0], u[2]);
  const double ux = h > 1e-6 ? u[0] / h : 0, uz = h > 1e-6 ? u[2] / h : 0;
  double x = p[0], z = p[2];
  for (double t = LANDING_STEP; t <= LANDING_LOOK; t += LANDING_STEP) {
    x = p[0] + u[0] * t;
    z = p[2] + u[2] * t;
    const double y = p[1] + u[1] * t - 0.5 * GRAVITY * t * t;
    if (y - FRAME_ABOVE_WHEELS <= terrain_height_at(terrain, float(x), float(z))) break;
  }
  constexpr double SPAN = 2;  // ft either side the slope is taken over
  const double ahead = terrain_height_at(terrain, float(x + ux * SPAN), float(z + uz * SPAN));
  const double behind = terrain_height_at(terrain, float(x - ux * SPAN), float(z - uz * SPAN));
  return std::atan((ahead - behind) / (2 * SPAN));
}

// Both wheels in the air: pitch the bike to the slope of the ground it will land on, so both
// wheels meet it together. This goes beyond the scripted rule of throttle and rear brake by the
// wheels' heights, which took no account of where the bike comes down: the pitch error (with its
// rate, a quarter second ahead) asks for the rear brake (the wheel's spin slowing pitches the
// nose down) or the throttle (the spinning-up wheel lifts it), and the rider's weight moves the
// same way (forward to bring the nose down).
void air_control(Bike* bike, const AutopilotContext& context) {
  RiderControls& c = bike->controls;
  constexpr double PITCH_BAND = 0.05;   // rad of error left alone
  constexpr double PITCH_LOOK = 0.25;   // s ahead the pitch rate is taken to
  constexpr double LEAN_GAIN = 3;       // rider lean per rad of error
  // rad: a steeper slope is the back of a lip or a face, not a landing to match
  constexpr double STEEPEST_LANDING = 0.35;
  const dBodyID frame = bike->bodies[BODY_FRAME];
  double target = 0;
  if (context.terrain && context.terrain->grid_size > 0)
    target = std::clamp(landing_slope(context.terrain, dBodyGetPosition(frame), dBodyGetLinearVel(frame)),
                        -STEEPEST_LANDING, STEEPEST_LANDING);
  const double error = frame_pitch(bike) - target + frame_spin(bike).x * PITCH_LOOK;
  c.front_brake = c.rear_brake = 0;
  c.clutch = 0.125f;
  c.throttle = 0;
  if (error > PITCH_BAND) {
    c.clutch = 0;
    c.rear_brake = 1;
  } else if (error < -PITCH_BAND) {
    c.throttle = bike_crashed(bike) ? 0 : 1;
  }
  c.lean = float(std::clamp(-LEAN_GAIN * error, -1.0, 1.0));
}

// Throttle, brakes and clutch to ride at speed s; in the air, levels the bike for landing.
void speed_control(Bike* bike, double v, double s, const AutopilotContext& context) {
  RiderControls& c = bike->controls;
  const bool crashed = bike_crashed(bike);
  if (bike->rear.depth <= 0 && bike->front.depth <= 0) {
    air_control(bike, context);
    return;
  }
  if (bike->rear.depth <= 0) {
    // Rear wheel up, front down: the rear brake or the throttle pitches by the wheels' heights.
    c.front_brake = c.rear_brake = 0;
    c.lean = 0;
    const double pitch = frame_spin(bike).x;
    const double yf = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL])[1];
    const double yr = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL])[1];
    if ((yr <= yf || pitch >= 0) && pitch >= -PI / 4) {
      c.throttle = 0;
      if (yf > yr + 1 && pitch >= -PI / 8) {
        c.clutch = 0;
        c.rear_brake = 1;  // the braked wheel pitches the nose down
      } else {
        c.clutch = 0.125f;
      }
    } else {
      c.throttle = crashed ? 0 : 1;  // the spinning wheel lifts the nose
      c.clutch = 0.125f;
    }
    return;
  }
  c.lean = 0;
  if (v < s - 1) {
    c.throttle = 1;
    c.front_brake = c.rear_brake = 0;
  } else {
    const double x = v - (s - 1);
    if (x >= 1) {
      c.throttle = 0;
      c.front_brake = c.rear_brake = float(clamp01(x - 1));
    } else {
      c.throttle = float(1 - x);
      c.front_brake = c.rear_brake = 0;
    }
  }
  if (crashed) c.throttle = 0;
  c.clutch = bike->gear > 0 ? 1.0f : float(clamp01((engine_rpm(bike) - (bike->info.shift_down_rpm - 1000)) / 1000));
}

// The grip of the ground under (x, z): its tile's friction at rest, 1 without ground.
double front_grip(const Terrain* terrain, float x, float z) {
  if (terrain->grid_size == 0) return 1;
  const int tile = terrain_tile_at(terrain, x, z);
  if (tile < 0 || tile >= terrain->tile_count) return 1;
  return terrain->tiles[tile].friction[0].coefficient;
}

// The steepest lean (rad) against the ground the grip allows: atan of the friction
// coefficient, at most 1.1780972. Most of a track shares a few coefficients, so the last one
// and its result are kept: the same argument gives the same value.
double grip_lean(double coefficient) {
  static double last_coefficient = 1, last_lean = std::atan(1.0);
  if (coefficient != last_coefficient) {
    last_coefficient = coefficient;
    last_lean = std::atan(coefficient);
  }
  return std::min(last_lean, 1.1780972);
}

// How many g the wheels' contacts push up with beyond the bike's weight, at least 1: the
// grip there is to lean with.
double grip_factor(const Bike* bike) {
  double load = 0;
  if (bike->front.depth > 0) load += bike->front.feedback.f1[1];
  if (bike->rear.depth > 0) load += bike->rear.feedback.f1[1];
  return std::max(1.0, load / (GRAVITY * bike->total_mass) - 1);
}

// Signed radius of the turn the bike's lean makes at speed v (ft, positive = right); a huge
// value stands for the straight line ahead of an upright bike.
double turn_radius(double v, double roll, double grip) {
  const double tan_roll = std::tan(roll);
  return std::fabs(tan_roll) < 1e-9 ? 1e9 : -v * v / (GRAVITY * grip * tan_roll);
}

// The path index past the landing of the jump whose airborne stretch starts at j.
int32_t landing_end(const AutoPilot& pilot, int32_t j) {
  const int32_t count = static_cast<int32_t>(pilot.path.size());
  int32_t k = j;
  while (k < count - 1 && pilot.path[size_t(k)].speed < 0) ++k;
  return std::min(k + LANDING_POINTS, count - 1);
}

// True when a bike slower than the share of the take-off speed that blocks a jump is on the jump
// starting at j, from its face to its landing.
bool jump_taken(const Bike* bike, const AutoPilot& pilot, int32_t j, double take_off, const AutopilotContext& context) {
  const int32_t end = landing_end(pilot, j);
  for (int32_t i = std::max(j - JUMP_FACE_POINTS, 0); i <= end; ++i) {
    const LinePoint& p = pilot.path[size_t(i)];
    if (field_bike_within(p.x, p.z, LANDING_REACH, bike, context, take_off * JUMP_BLOCKED_SHARE)) return true;
  }
  return false;
}

// The normal controller: lean into the turn to the aim point, at the path's speed. A racing robot
// turns no wider than the plain circle to an aim far inside its present one, as far as it can
// lean for (autopilot_aim_radius); the lap teacher's rides keep the overshoot its shipped lines
// were ridden with.
void normal_controller(Bike* bike, AutoPilot& pilot, bool racing, const AutopilotContext& context) {
  RiderControls& c = bike->controls;
  if ((sim_tick - pilot.last_progress_tick) * SIM_STEP > STUCK_SECONDS) {
    pilot.ap_mode = 3;
    return;
  }
  const double pos = autopilot_path_position(bike);
  const int32_t i0 = static_cast<int32_t>(pos);
  const dBodyID frame = bike->bodies[BODY_FRAME];
  const Vec3d own = to_vec(dBodyGetPosition(frame));
  const Vec3d vel = to_vec(dBodyGetLinearVel(frame));
  const double v = length(vel);
  const double roll = roll_angle(bike);
  // Below walking pace steering cannot hold a bike up: a robot slowing to a crawl in a queue of
  // bikes fell onto its side with its feet on the pegs and lay in the others' way until the stuck
  // test sent it into recovery. A rider puts a foot down there, as the recovery does.
  c.sit_dab = v < UPRIGHT_SPEED && !bike_crashed(bike) ? 1 : 0;

  const double fraction = pos - i0;
  double s = std::fabs(path_point(pilot, i0).speed) * (1 - fraction) +
             std::fabs(path_point(pilot, i0 + 1).speed) * fraction;

  const int32_t j = path_next_jump(pilot, i0);
  const double to_jump =
      j < 0 ? 1000000.0
            : (j - i0) * POINT_SECONDS + length(point_vec(path_point(pilot, i0)) - own) / std::max(v, 1e-6);

  const double grip = grip_factor(bike);
  const double radius = turn_radius(v, roll, grip);
  double rate_limit = PI / grip;
  double gain = 4;

  const Vec3d back = field_back_of(bike);
  const double rx = back.z, rz = -back.x;  // right, horizontal

  const Bike* other = field_bike_ahead(bike, back, v, context);
  if (other) {
    const double path_speed = s;
    s = field_follow_speed(bike, v, s, radius, back, other);
    // Slowed by the bike ahead on a steep face or at its foot, a robot stopped there and could not
    // climb it from a standstill (the tyre spins; it needs more grip than the ground has), and the
    // queue behind it stood as long as it did (novices over the rolled triple's mounds stood for
    // half a minute). A rider keeps his momentum up a face unless the bike ahead is right there.
    if (s < FACE_CLIMB_SPEED && path_at_face(pilot, i0, own, frame_forward_flat(bike)) &&
        horizontal_gap(bike, other) > FACE_CLEARANCE)
      s = std::min(path_speed, FACE_CLIMB_SPEED);
  }
  const double follow_speed = s;  // with a bike ahead, the speed it leaves the robot

  Vec3d aim;
  if (rider_timing(bike).gate_index < 1) {
    aim = path_at(pilot, pos + 4);
  } else {
    int k = 0;
    for (int32_t i = i0 + 1; i <= i0 + 6; ++i) {
      const Vec3d d = point_vec(path_point(pilot, i)) - own;
      const double ahead = -(d.x * back.x + d.z * back.z);
      const double lateral = d.x * rx + d.z * rz;
      if (ahead <= 0 || std::fabs(lateral) > 0.125 * ahead) break;
      ++k;
    }
    const double h = clamp01((20.0 - k) / 17);
    gain = 4 * h;
    rate_limit *= h;
    if (to_jump >= 2) {
      aim = path_at(pilot, pos + (k > 4 && std::fabs(roll) < PI / 8 ? 3 : 2));
    } else {
      // Line up with the ramp: aim along the jump's direction from where the bike is.
      const double q = clamp01(2 * (2 - to_jump));
      const Vec3d x = point_vec(path_point(pilot, i0 + 3));
      aim = x + (own + (point_vec(path_point(pilot, j + 3)) - point_vec(path_point(pilot, j))) - x) * q;
    }
  }

  const double ax = (aim.x - own.x) * rx + (aim.z - own.z) * rz;
  const double af = -((aim.x - own.x) * back.x + (aim.z - own.z) * back.z);
  // A racing robot's turn to an aim far inside its present one is at most as tight as it can
  // lean for on good ground at its speed.
  const double tightest = std::max(1.0, v * v / (GRAVITY * grip * std::tan(FIRM_LEAN)));
  const double turn = autopilot_aim_radius(ax, af, radius, racing ? tightest : 0);
  double theta = std::atan(-v * v / (GRAVITY * grip * turn));

  // The ground limits the lean: no more than its grip allows relative to its slope.
  const double theta_wanted = theta;
  auto limit_at = [&](double x, double z) {
    const Vec3f n = terrain_normal_at(context.terrain, float(x), float(z));
    dVector3 local;
    dBodyVectorFromWorld(frame, n.x, n.y, n.z, local);
    const double psi = grip_lean(front_grip(context.terrain, float(x), float(z)));
    theta = autopilot_ground_clamp(theta, roll, local[0], local[1], psi);
  };
  if (context.terrain->grid_size > 0) {
    for (int32_t i = i0 + 4; i >= i0; --i) limit_at(path_point(pilot, i).x, path_point(pilot, i).z);
    const dReal* wheel = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    const dReal* wheel_vel = dBodyGetLinearVel(bike->bodies[BODY_FRONT_WHEEL]);
    limit_at(wheel[0] + 0.25 * wheel_vel[0], wheel[2] + 0.25 * wheel_vel[2]);
  }
  if (theta != theta_wanted) {
    s = std::min(s, std::sqrt(std::tan(std::fabs(theta)) * grip * std::fabs(turn) * GRAVITY));
    pilot.lean_limit_tick = sim_tick;
  }

  const double front_slip = slip_speed(bike->front);
  double m = bike->front.depth >= 0 ? clamp01((16 - front_slip) / 16) : 1;
  if (v < UPRIGHT_SPEED) {
    theta = 0;
    m = 1;
  } else if (v < 10) {
    const double k = (v - UPRIGHT_SPEED) * 0.4;
    theta *= k;
    m = 1 - (1 - m) * k;
  }
  if (pilot.roll_end >= 0 && i0 >= pilot.roll_end) pilot.roll_end = -1;
  if (to_jump < 3) {
    const double k = clamp01((3 - to_jump) / 2);
    m += (1 - m) * k;
    const double take_off = std::fabs(path_point(pilot, j - 1).speed);
    // A bike crawling over the jump or lying on it, seen in time, and the robot rolls the jump
    // behind it as a rider would. Amateurs' lines fly the triple at 60 ft/s or roll its mounds
    // at 15: flying behind the rollers, robots landed on them, and behind one on the face they
    // slowed and took off short, or held the take-off speed into it.
    if (pilot.roll_end < 0 && to_jump > JUMP_COMMIT_SECONDS && jump_taken(bike, pilot, j, take_off, context))
      pilot.roll_end = landing_end(pilot, j);
    if (pilot.roll_end < 0) {
      // Hold the speed the line left the ground at: the gap was cleared at that speed, and a bike
      // faster or slower flies long or short. (The scripted rule never braked for a jump and rode
      // 2 ft/s above the path, which overshot a landing or cased a jump ridden at its speed.)
      s += (take_off - s) * k;
      // Not over a bike lying on the jump or crawling over it, though: holding the take-off speed,
      // robots rode at 50 ft/s into a fallen one on a landing the follow rule had them stop for.
      if (other && bike_frame_speed(other) < take_off * JUMP_BLOCKED_SHARE) s = std::min(s, follow_speed);
    }
    const double lean = PI / 2 - 1.3744469 * k;
    theta = std::clamp(theta, -lean, lean);
    rate_limit += (PI / 8 - rate_limit) * clamp01((3 - to_jump) / 3);
  }
  if (pilot.roll_end >= 0) s = std::min(s, JUMP_ROLL_SPEED);  // over the jump it rolls, to its landing

  double e = (theta - roll) * gain;
  if ((e < 0) != (roll < 0)) rate_limit *= 2;  // back towards upright goes faster
  e = std::clamp(e, -rate_limit, rate_limit);

  setup_set(bike, SETUP_FULL_LOCK_SPEED, 1);
  setup_set(bike, SETUP_RESTRICTED_LOCK_SPEED, 50);
  setup_set(bike, SETUP_RESTRICTED_LOCK_ANGLE, float((4 * clamp01(std::fabs(e) / PI) + 1) * PI / 180));

  // Counter-steer to the lean rate, with a dead band of 0.125 rad/s; sliding, follow the
  // direction of travel.
  const double omega = frame_spin(bike).z;
  const double dead = std::clamp(e - omega, -0.125, 0.125);
  const double pd = steer_pd(bike, steer_heading_angle(bike));
  double steer;
  if (bike->front.depth <= 0) {
    steer = pd;
  } else {
    const double r = (omega - (e - dead)) * 4;
    const double k = clamp01((4 - front_slip) / 4);
    steer = pd + (r - pd) * k;
  }
  c.steer = float(std::clamp(steer, -1.0, 1.0));

  speed_control(bike, v, s, context);
  const double p = m * c.throttle;
  double throttle;
  if (sim_tick * SIM_STEP >= pilot.lean_limit_tick * SIM_STEP + 0.125)
    throttle = std::max(double(pilot.throttle_memory) - 1.0 / 32, std::min(p, 1.0));
  else
    throttle = std::min(double(pilot.throttle_memory) + 1.0 / 32, std::max(p, 0.0));
  pilot.throttle_memory = float(throttle);
  c.throttle = bike_crashed(bike) ? 0.0f : float(clamp01(throttle));
}

// The bike is under way (or stands for a reason): its standing still counts from here.
void autopilot_note_moving(const Bike* bike, AutoPilot& pilot) {
  const dReal* at = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  pilot.standing_tick = sim_tick;
  pilot.standing_x = float(at[0]);
  pilot.standing_z = float(at[2]);
}

// Drags the front wheel towards a point at walking pace, half the weight lifted, the bars left
// to straighten and the rider's foot down; no throttle, clutch or brakes.
void drag_towards(Bike* bike, Vec3d point) {
  RiderControls& c = bike->controls;
  const dBodyID wheel = bike->bodies[BODY_FRONT_WHEEL];
  const dReal* w = dBodyGetPosition(wheel);
  Vec3d d{w[0] - point.x, w[1] - point.y, w[2] - point.z};
  const double len = length(d);
  const double velocity[3] = {len > 0 ? -5 * d.x / len : 0, len > 0 ? -5 * d.y / len : 0,
                              len > 0 ? -5 * d.z / len : 0};
  horizontal_velocity_servo(wheel, velocity, DRAG_FORCE);
  dBodyAddForce(bike->bodies[BODY_FRAME], 0, 16 * bike->total_mass, 0);
  const double delta = dJointGetHingeAngle(bike->joints[JOINT_STEERING]);
  const double rate = dJointGetHingeAngleRate(bike->joints[JOINT_STEERING]);
  c.steer = float(std::clamp(-(delta + rate) * 0.25, -1.0, 1.0));
  c.sit_dab = bike_crashed(bike) ? 0 : 1;
  c.clutch = c.throttle = c.front_brake = c.rear_brake = 0;
}

// Moves the bike as it stands so its frame is over point p, at rest (a bike lying on its side
// stays lying there and gets up as a fallen one does).
void lift_to(Bike* bike, const LinePoint& p, const AutopilotContext& context) {
  const dReal* at = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  float dy = 0;
  if (context.terrain && context.terrain->grid_size > 0)
    dy = terrain_height_at(context.terrain, p.x, p.z) - terrain_height_at(context.terrain, float(at[0]), float(at[2]));
  const float offset[3] = {float(p.x - at[0]), dy + LIFT_CLEARANCE, float(p.z - at[2])};
  bike_translate(bike, offset);
  for (dBodyID body : bike->bodies) {
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
  }
}

// Drags the front wheel back 10 ft and `right` ft to the bike's right, turning its nose there.
void pull_back(Bike* bike, double right) {
  const dReal* r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
  const Vec3d wheel = to_vec(dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]));
  drag_towards(bike, wheel - frame_forward_flat(bike) * 10 + Vec3d{r[0], 0, r[8]} * right);
}

// Nose against something it cannot ride over (a hay bale on the straight line to its target) a
// recovering bike stood at full throttle until the drag after 19 s without progress, which pulls
// it into the same obstacle, so it stood for good. Standing still for BLOCKED_SECONDS with no
// bike near, it is pulled back and towards the target's side for BACK_OFF_SECONDS, which turns
// its nose past the obstacle; true while it is.
bool back_off_when_blocked(Bike* bike, AutoPilot& pilot, double target_right, const AutopilotContext& context) {
  // Standing is judged by where the frame is, not its speed: pressed against the obstacle at
  // full throttle it jitters at more than walking pace from one step to the next.
  const dReal* at = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  const double dx = at[0] - pilot.standing_x, dz = at[2] - pilot.standing_z;
  if (dx * dx + dz * dz > STANDSTILL_REACH * STANDSTILL_REACH || field_bike_near(bike, BLOCKED_CLEAR, context))
    autopilot_note_moving(bike, pilot);
  if (pilot.standing_tick == sim_tick) return false;
  const double standing = (sim_tick - pilot.standing_tick) * SIM_STEP;
  if (standing <= BLOCKED_SECONDS) return false;
  if (standing > BLOCKED_SECONDS + BACK_OFF_SECONDS) {
    autopilot_note_moving(bike, pilot);
    return false;
  }
  pull_back(bike, target_right >= 0 ? 10 : -10);
  return true;
}

// The fastest a recovering bike may ride towards a target x ft to its right and z ft along its
// axis (ahead is z < 0) to reach it on a turn it can make at the recovery's lean. At the fixed
// 15 ft/s its turning circle was some 40 ft across, wider than the track: every turn back to the
// line took it off the track, up a berm's wall or into the ditch beside it, where it circled.
// Slow enough, it turns round within the track as a rider does.
double recovery_turn_speed(double x, double z) {
  if (z >= 0 || std::fabs(x) > -z) return RECOVERY_TURN_SPEED;  // beside or behind: turn round
  const double radius = (x * x + z * z) / (2 * std::max(std::fabs(x), 1e-6));  // circle through both
  return std::max(RECOVERY_TURN_SPEED, std::sqrt(radius * GRAVITY * std::tan(RECOVERY_SLOW_LEAN)));
}

// Recovery: ride slowly and upright straight at the target; after a long time drag the bike
// there, and after longer still pick another target (or, riding back to a missed gate, lift the
// bike onto its path before it).
void recovery_controller(Bike* bike, AutoPilot& pilot, bool racing, const AutopilotContext& context) {
  RiderControls& c = bike->controls;
  const int32_t count = static_cast<int32_t>(pilot.path.size());
  if ((sim_tick - pilot.last_progress_tick) * SIM_STEP > JUMP_TARGET_SECONDS && pilot.gate_return < 0) {
    // Another target, picked by the clock among the points after the one it could not reach.
    // Picked from the whole path, it could lie among the points kept behind the robot and send
    // it back against the field.
    pilot.ap_mode = 3;
    const int32_t ahead = count - 1 - pilot.path_target;
    if (ahead > 0) pilot.path_target += 1 + sim_tick % ahead;
    pilot.last_progress_tick = sim_tick;
  } else if ((sim_tick - pilot.last_progress_tick) * SIM_STEP > JUMP_TARGET_SECONDS) {
    // Riding back to a gate it missed, no other target will do. Wedged off the track, the drag
    // could not move the bike, and it stood there for the rest of a race that never ended: it is
    // lifted onto its path before the gate, as a marshal would.
    lift_to(bike, path_point(pilot, pilot.path_target), context);
    pilot.last_progress_tick = sim_tick;
  }
  const LinePoint& target = path_point(pilot, pilot.path_target);
  const double pos = autopilot_path_position(bike);
  const int32_t i0 = static_cast<int32_t>(pos);
  const int32_t j = path_next_jump(pilot, i0);
  const dBodyID frame = bike->bodies[BODY_FRAME];
  if ((sim_tick - pilot.last_progress_tick) * SIM_STEP <= DRAG_SECONDS) {
    const double v = bike_frame_speed(bike);
    const double omega = frame_spin(bike).z;
    const double roll = roll_angle(bike);
    c.sit_dab = 0;
    double limit = 0.5;
    if (v < 10) {
      limit = RECOVERY_SLOW_LEAN;
      // The foot goes down at walking pace, where the bars turn straight at the target, or to
      // hold a bike resting on it. Down while counter-steering, it held the bike upright against
      // the bars at full lock away from the target: the bike leaned nothing and turned away, and
      // circled there with the field holding its pace down.
      // (The lap teacher's rides keep it down: its shipped lines stay its output.)
      c.sit_dab = !racing || v < RECOVERY_DIRECT_STEER_SPEED || std::fabs(roll) > RESTING_ON_FOOT_ROLL ? 1 : 0;
    } else if (v < 20) {
      limit = ((v - 10) * 0.1 * 0.6666667 + 0.33333334) * 0.5;
    }
    // The lean asked for below is held to the limit, so a bike turning hard towards its target
    // reaches it routinely: slowing at the limit itself would brake the bike upright every time
    // it leans as asked and it would never turn. It slows once it leans clearly past it.
    double speed = std::fabs(roll) > limit + RECOVERY_LEAN_MARGIN ? 5 : 15;
    // Slower than 10 ft/s a bike leaning this far rests on the rider's foot: counter-steering
    // cannot lift it at walking pace and the foot only pushes it upright near a standstill, so
    // at 5 ft/s it would circle on the foot at full lock. Near a standstill it is pushed up.
    if (v < 10 && std::fabs(roll) > RESTING_ON_FOOT_ROLL) speed = RESTING_ON_FOOT_SPEED;
    // A bike finding its way back keeps its distance behind the bikes ahead as on its line:
    // riding blind at its own pace it ran into the field it rejoins. Near a standstill its
    // direction of travel is noise, so two bikes standing side by side would each find the
    // other ahead by turns and wait for each other: it sets off first.
    const Vec3d back = field_back_of(bike);
    const Bike* other = v >= RECOVERY_FOLLOW_MIN_SPEED ? field_bike_ahead(bike, back, v, context) : nullptr;
    if (other)
      speed = field_follow_speed(bike, v, speed, turn_radius(v, roll, grip_factor(bike)), back, other);
    dVector3 rel;
    dBodyGetPosRelPoint(frame, target.x, target.y, target.z, rel);
    const double x = rel[0], z = rel[2];
    if (back_off_when_blocked(bike, pilot, x, context)) return;
    speed = std::min(speed, recovery_turn_speed(x, z));
    double lean;
    if (std::fabs(x) <= -z)
      lean = std::clamp(0.5 * x / z, -limit, limit);
    else
      lean = x >= 0 ? -limit : limit;
    if (-z < 4 * std::fabs(x) || (j >= 0 && j >= i0 && j <= i0 + 8)) pilot.ap_mode = 3;
    if (v < RECOVERY_DIRECT_STEER_SPEED && std::fabs(roll) < RESTING_ON_FOOT_ROLL) {
      // At walking pace counter-steering leans nothing: with a foot down the bike stays upright
      // while the bars stood at full lock away from the target, and a bike that had stopped
      // there could not set off (it stood for 16 s nose against a bank until it was dragged).
      // A rider turns the bars towards where he wants to go, short of full lock, at which the
      // bike would not climb the slightest slope. Resting on the foot, the bars turn into the
      // lean as before, which brings the bike up; turned towards the target they held it down
      // and it crawled on the foot.
      c.steer = float(std::clamp(std::atan2(-x, -z), -RECOVERY_DIRECT_STEER, RECOVERY_DIRECT_STEER));
    } else {
      const double e = std::clamp((lean - roll) * 4, -4.0, 4.0);
      c.steer = float(std::clamp(2 * (omega - e), -1.0, 1.0));
    }
    speed_control(bike, v, speed, context);
    return;
  }
  autopilot_note_moving(bike, pilot);
  drag_towards(bike, point_vec(target));
}

// The aids every robot rides with: no wheelies or stoppies, antilock brakes, automatic gears.
void rider_options(Bike* bike) {
  for (unsigned option : {OPTION_STOP_WHEELIES, OPTION_STOP_STOPPIES, OPTION_FRONT_ANTILOCK, OPTION_REAR_ANTILOCK,
                          OPTION_AUTO_SHIFT})
    setup_set_option(bike, option, true);
}

// Without a path the bike stands on both brakes; true when that is the case.
bool hold_without_path(Bike* bike, const AutoPilot& pilot) {
  if (pilot.path_target < int32_t(pilot.path.size())) return false;
  RiderControls& c = bike->controls;
  c.throttle = 0;
  c.clutch = 0;
  c.front_brake = c.rear_brake = 1;
  c.steer = 0;
  c.sit_dab = 1;
  return true;
}

// Two bikes that ran into each other in the pack stayed locked for minutes, one's front wheel
// resting on the other: both crawled through a lap together. Resting on another bike for
// LOCKED_SECONDS near a standstill, the robot on top lifts its front and is pulled back and
// away from the other bike for BACK_OFF_SECONDS; true while it is.
// The wheel's contact then is with that bike, not the ground (a wheel on another bike has a
// depth too): asking for no contact at all, the robot on top never backed off while its wheel
// pressed on the other bike, and the two crawled off the course together for over a minute.
bool free_front_wheel(Bike* bike, AutoPilot& pilot, const AutopilotContext& context) {
  const Bike* other = !bike->front.on_ground && bike_frame_speed(bike) < LOCKED_SPEED
                          ? field_bike_under_front_wheel(bike, context)
                          : nullptr;
  const double resting = (sim_tick - pilot.wheel_free_tick) * SIM_STEP;
  if (!other || resting > LOCKED_SECONDS + BACK_OFF_SECONDS) pilot.wheel_free_tick = sim_tick;
  if (!other || resting <= LOCKED_SECONDS) return false;
  const dReal* r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
  const dReal* wheel = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
  const dReal* at = dBodyGetPosition(other->bodies[BODY_FRAME]);
  pull_back(bike, (at[0] - wheel[0]) * r[0] + (at[2] - wheel[2]) * r[8] > 0 ? -5 : 5);
  return true;
}

// Seconds a robot has gone without progress along its path with another bike close by all along.
double tangled_seconds(const AutoPilot& pilot) {
  return (sim_tick - std::max(pilot.apart_tick, pilot.last_progress_tick)) * SIM_STEP;
}

// Two bikes that fell together stayed hooked on each other: each robot's recovery dragged its own
// bike and the other with it, and the pair crawled to and fro beside the track for minutes. A
// robot that has made no progress for TANGLED_SECONDS with another bike within TANGLED_REACH all
// along is lifted clear, as a marshal would: onto the farthest point of its path up to its target
// and before the next gate that has no bike near. Of two such robots only the one in the higher
// slot is lifted; the other rides on once it is free.
void untangle(Bike* bike, AutoPilot& pilot, const AutopilotContext& context) {
  const Bike* other = field_bike_near(bike, TANGLED_REACH, context);
  if (!other) pilot.apart_tick = sim_tick;
  if (!other || tangled_seconds(pilot) <= TANGLED_SECONDS) return;
  const AutoPilot* theirs = autopilot_of(other);
  if (bike_is_robot(other) && other->tag > bike->tag && tangled_seconds(*theirs) > TANGLED_SECONDS) return;
  const int32_t last = std::min(pilot.path_target, path_gate_end(bike, pilot) - 1);
  for (int32_t i = last; i > int32_t(autopilot_path_position(bike)); --i) {
    const LinePoint& p = path_point(pilot, i);
    if (field_bike_within(p.x, p.z, TANGLED_CLEAR, bike, context)) continue;
    lift_to(bike, p, context);
    pilot.path_target = i;
    pilot.last_progress_tick = pilot.apart_tick = sim_tick;
    return;
  }
}

void ride(Bike* bike, AutoPilot& pilot, bool racing, const AutopilotContext& context) {
  untangle(bike, pilot, context);
  if (free_front_wheel(bike, pilot, context)) return;
  if (pilot.ap_mode == 0) {
    autopilot_note_moving(bike, pilot);
    normal_controller(bike, pilot, racing, context);
  } else
    recovery_controller(bike, pilot, racing, context);
}

// The robots' riding aids after the controller. They ease the throttle or a brake while its tyre
// slides and the brakes while the bike leans far, and hold the bars straight in the air: turned
// to follow the front wheel's way, the bars swung the spinning wheel and rolled the bike. At speed
// they also keep the brakes off, and after a long flight hold both until the rear wheel is down:
// on the front wheel clipping a table's edge on the way down, the ground controller turned the
// bars to full lock at 60 ft/s, and the bike came down leaning and fell. A hop over a roller is no
// flight, and from a crest's touch on the rear wheel the robot steers: held straight until both
// wheels were down, robots skimming the rollers rode on into the berm after them and stood there.
void rider_aids(Bike* bike, AutoPilot& pilot) {
  RiderControls& c = bike->controls;
  const float rear = float(traction_share(bike, bike->rear));
  c.throttle *= rear;
  c.rear_brake *= rear;
  c.front_brake *= float(traction_share(bike, bike->front));
  // Leant over, the tyres' grip holds the bike in its turn and little is left to brake with: the
  // speed control's full brakes at 0.86 rad of lean felled a robot in the pack off the gate. The
  // brakes ease from BRAKE_FULL_ROLL of lean to a fifth at BRAKE_LEAST_ROLL.
  const double roll = std::fabs(roll_angle(bike));
  const float lean = float(std::clamp((BRAKE_LEAST_ROLL - roll) / (BRAKE_LEAST_ROLL - BRAKE_FULL_ROLL), 0.2, 1.0));
  c.front_brake *= lean;
  c.rear_brake *= lean;
  const bool flying = bike->front.depth <= 0 && bike->rear.depth <= 0;
  if (flying && pilot.flight_tick < 0) pilot.flight_tick = sim_tick;
  if (!flying && pilot.flight_tick >= 0) {
    if (sim_tick - pilot.flight_tick >= int32_t(LONG_FLIGHT_SECONDS / SIM_STEP)) pilot.landing = true;
    pilot.flight_tick = -1;
  }
  if (bike->rear.depth > 0) pilot.landing = false;
  // Rolling over a rolled jump's mounds, novices brake and steer through their hops as before.
  const bool held = (flying || pilot.landing) && bike_frame_speed(bike) > LANDING_SPEED;
  if (flying || held) c.steer = float(steer_pd(bike, 0));
  if (held) c.front_brake = c.rear_brake = 0;
}

}  // namespace

void autopilot_drive(Bike* bike, AutoPilot& pilot, bool may_drag, const AutopilotContext& context) {
  rider_options(bike);
  if (!may_drag) pilot.last_progress_tick = std::max(pilot.last_progress_tick, sim_tick - int32_t(DRAG_SECONDS / SIM_STEP));
  path_target_advance(bike, pilot);
  if (!hold_without_path(bike, pilot)) ride(bike, pilot, false, context);
}

void autopilot_step(Bike* bike, const AutopilotContext& context) {
  AutoPilot* pilot = autopilot_of(bike);
  if (!pilot || pilot->personality == 0) return;
  rider_options(bike);
  path_target_advance(bike, *pilot);
  path_check_gate(bike, *pilot);
  path_check_line(bike, *pilot, context);
  if (pilot->path_target >= int32_t(pilot->path.size()) - REFILL_POINTS) path_extend(bike, *pilot);
  if (hold_without_path(bike, *pilot)) return;
  if (sim_tick < race_start_tick + int32_t(START_SECONDS / SIM_STEP) && start_sequence(bike, *pilot, context)) return;
  if (pilot->launch_end_tick < 0 && sim_tick >= race_start_tick) pilot->launch_end_tick = sim_tick;
  ride(bike, *pilot, true, context);
  // The lap teacher's rides (autopilot_drive) go without these, so the shipped lines stay its
  // output.
  rider_aids(bike, *pilot);
}

double autopilot_aim_radius(double ax, double af, double radius, double tightest) {
  if (af <= 0) return ax >= 0 ? 10 : -10;
  double qx, qf;
  const bool straight = std::fabs(radius) > 1e6;
  if (straight) {
    qx = 0;
    qf = af;
  } else {
    const double dx = ax - radius, dl = std::hypot(dx, af);
    qx = dl > 0 ? radius + dx / dl * std::fabs(radius) : radius;
    qf = dl > 0 ? af / dl * std::fabs(radius) : 0;
  }
  // The circle tangent to the bike's way through a point x ft to its right and f ft ahead.
  auto circle_through = [](double x, double f) {
    if (std::fabs(x) < 1e-6) x = x < 0 ? -1e-6 : 1e-6;
    return (x * x + f * f) / (2 * x);
  };
  const double turn = circle_through(ax + 2 * (ax - qx), af + 2 * (af - qf));
  // An aim far inside the present circle (far to the side, as for a bike knocked off its line or
  // run wide of a hairpin) is moved past the circle's centre, and the circle through it can be
  // wider than the plain one through the aim, even wider than the present one: the robot leaned
  // less, rode round its target just beyond the lookahead radius, off the track and past gates.
  // Turning in decisively, it turns there at least as tightly as on the plain circle, but no
  // tighter than `tightest`: asked for more lean than the ground allows, a bike brakes while it
  // leans.
  if (tightest > 0 && !straight && std::hypot(ax - radius, af) < std::fabs(radius) * 2 / 3) {
    const double plain = circle_through(ax, af);
    if ((plain < 0) != (turn < 0) || std::fabs(turn) > std::fabs(plain))
      return std::copysign(std::min(std::max(std::fabs(plain), tightest), std::fabs(turn)), plain);
  }
  return turn;
}

// The slope's lean phi = atan2(nx, ny) lies within +-nx/ny when ny > 0 (|atan t| <= |t|). When
// the lean asked for is that far and a margin inside the grip either side of the roll, no
// slope within the bound can move it, so the arctangent is not needed; the margin of 1e-9 rad
// dwarfs the rounding of the bounds (some 1e-15 rad), so the answer is the same to the bit.
double autopilot_ground_clamp(double theta, double roll, double nx, double ny, double psi) {
  if (ny > 0 && std::fabs(theta - roll) + std::fabs(nx) / ny + 1e-9 <= psi) return theta;
  const double phi = std::atan2(nx, ny);
  return std::clamp(theta, roll - phi - psi, roll - phi + psi);
}
