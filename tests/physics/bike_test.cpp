// Bike assembly: masses, the model pose and joints, placing, reset, knock-back and the
// bookkeeping of the post-step.
#include "physics/bike.h"

#include <cmath>

#include <gtest/gtest.h>

#include "common/constants.h"
#include "common/tick.h"
#include "physics/world.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Each test gets a fresh world, both tick counters at zero, and one bike built from the
// 450sxf(2018) row with tag 7 and number "123456789"; TearDown destroys the bike.
struct BikeTest : ::testing::Test {
  Bike* bike = nullptr;
  void SetUp() override {
    physics_world_create();
    sim_tick = 0;
    race_start_tick = 0;
    bike = bike_create("450sxf(2018)", 7, "123456789", nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override { bike_destroy(bike); }

  // Reads a body's mass back through ODE's dMass.
  double body_mass(int body) {
    dMass m;
    dBodyGetMass(bike->bodies[body], &m);
    return m.mass;
  }
  const dReal* pos(int body) { return dBodyGetPosition(bike->bodies[body]); }
};

// The frame body carries the frame column plus two thirds of the rider column (4.735 + 3.645833 =
// 8.380833), and the rider body carries the remaining third (1.822917). The swingarm body holds
// twice the swingarm column, and the rear wheel adds the 0.3125 hub mass.
TEST_F(BikeTest, MassesOfA450Row) {
  EXPECT_NEAR(bike->total_mass, 4.735 + 5.46875 + 2 * 0.703125 + 2 * 0.5025 + 0.40625 + 0.15625 + 0.46875 + 0.3125,
              1e-5);
  EXPECT_NEAR(body_mass(BODY_FRAME), 4.735 + 5.46875 * 2 / 3, 1e-6);
  EXPECT_NEAR(body_mass(BODY_RIDER), 5.46875 / 3, 1e-6);
  EXPECT_NEAR(body_mass(BODY_STEERING), 0.703125, 1e-6);
  EXPECT_NEAR(body_mass(BODY_FORK_LOWER), 0.703125, 1e-6);
  EXPECT_NEAR(body_mass(BODY_SWINGARM), 2 * 0.5025, 1e-6);
  EXPECT_NEAR(body_mass(BODY_FRONT_WHEEL), 0.40625 + 0.15625, 1e-6);
  EXPECT_NEAR(body_mass(BODY_REAR_WHEEL), 0.46875 + 0.3125, 1e-6);
  // A wheel spins about its axle as a ring: the axle inertia is the larger one and the two
  // in-plane ones are equal.
  dMass wheel;
  dBodyGetMass(bike->bodies[BODY_REAR_WHEEL], &wheel);
  EXPECT_GT(wheel.I[0], wheel.I[5]);
  EXPECT_NEAR(wheel.I[5], wheel.I[10], 1e-9);
  // The nine-character number is kept as its first seven characters.
  EXPECT_STREQ(bike->number, "1234567");
  EXPECT_EQ(bike->tag, 7);
}

TEST_F(BikeTest, JointsHoldTheModelPose) {
  // At creation each joint reads zero displacement, so the model pose is the joint reference.
  EXPECT_NEAR(dJointGetSliderPosition(bike->joints[JOINT_FORK]), 0, 1e-9);
  EXPECT_NEAR(dJointGetHingeAngle(bike->joints[JOINT_SWINGARM]), 0, 1e-9);
  EXPECT_NEAR(dJointGetHingeAngle(bike->joints[JOINT_STEERING]), 0, 1e-9);
  EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER], 0), bike->bodies[BODY_RIDER]);
  EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER], 1), bike->bodies[BODY_FRAME]);
  // The fork slides along the steering axis and compresses downwards.
  dVector3 axis;
  dJointGetSliderAxis(bike->joints[JOINT_FORK], axis);
  // The slider axis has a z to y ratio of 0.57 / 1.13, about 0.504. The fork's low stop is -1, and
  // the swingarm hinge stops at -0.530304 rad.
  EXPECT_NEAR(axis[2] / axis[1], 0.57 / 1.13, 1e-6);
  EXPECT_NEAR(dJointGetSliderParam(bike->joints[JOINT_FORK], dParamLoStop), -1, 1e-9);
  EXPECT_NEAR(dJointGetHingeParam(bike->joints[JOINT_SWINGARM], dParamLoStop), -0.530304, 1e-6);
}

TEST_F(BikeTest, RotateAQuarterTurnFacesMinusX) {
  bike_reset(bike);
  bike_rotate(bike, float(PI / 2));
  // A yaw of +pi/2 turns forward from -z to -x. Forward is read as the negated third column of the
  // rotation matrix (r[2], r[6], r[10]).
  const dReal* r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
  // Forward is the body's -z axis.
  EXPECT_NEAR(-r[2], -1, 1e-6);
  EXPECT_NEAR(-r[6], 0, 1e-6);
  EXPECT_NEAR(-r[10], 0, 1e-6);
  // The rear wheel lands at x = 6 (its model z, 6.0) and the front at x = 1.11; translating by
  // (10, 2, -30) then moves the rear wheel's height from 1.04 to 3.04 and the rider's x from 4.12
  // to 14.12.
  EXPECT_NEAR(pos(BODY_REAR_WHEEL)[0], 6, 1e-6);
  EXPECT_NEAR(pos(BODY_FRONT_WHEEL)[0], 1.11, 1e-6);
  EXPECT_NEAR(pos(BODY_FRONT_WHEEL)[2], 0, 1e-6);
  EXPECT_NEAR(dJointGetSliderPosition(bike->joints[JOINT_FORK]), 0, 1e-6);

  const float offset[3] = {10, 2, -30};
  bike_translate(bike, offset);
  EXPECT_NEAR(pos(BODY_REAR_WHEEL)[0], 16, 1e-6);
  EXPECT_NEAR(pos(BODY_REAR_WHEEL)[1], 3.04, 1e-6);
  EXPECT_NEAR(pos(BODY_RIDER)[0], 4.12 + 10, 1e-5);
  EXPECT_NEAR(pos(BODY_RIDER)[2], -30, 1e-5);
}

TEST_F(BikeTest, ResetRestoresPoseAndRejoinsTheRider) {
  // Moves the bodies away from the model pose, detaches the rider and dirties every timer and
  // control, so the reset has something to undo.
  for (int i = 0; i < 64; i++) physics_world_step();
  dJointAttach(bike->joints[JOINT_RIDER], nullptr, nullptr);
  dBodySetPosition(bike->bodies[BODY_RIDER], 40, 3, 2);
  bike->crash_timer = 100;
  bike->invulnerability = -50;
  bike->controls.throttle = 1;
  bike->front.depth = 0.2f;
  bike->knockback = 0.1f;
  bike_reset(bike);
  // Reset returns the frame to y 1.98 and the rider to (0, 4.5, 4.12) with zero velocities, and
  // re-attaches the rider joint with the rider as body 0. It zeroes the timers, controls and wheel
  // depth, and sets knockback and land_damping to 1.
  EXPECT_NEAR(pos(BODY_FRAME)[1], 1.98, 1e-6);
  EXPECT_NEAR(pos(BODY_RIDER)[0], 0, 1e-9);
  EXPECT_NEAR(pos(BODY_RIDER)[1], 4.5, 1e-6);
  EXPECT_NEAR(pos(BODY_RIDER)[2], 4.12, 1e-6);
  EXPECT_EQ(dBodyGetLinearVel(bike->bodies[BODY_FRONT_WHEEL])[1], 0);
  EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER], 0), bike->bodies[BODY_RIDER]);
  EXPECT_EQ(bike->crash_timer, 0);
  EXPECT_EQ(bike->invulnerability, 0);
  EXPECT_EQ(bike->controls.throttle, 0);
  EXPECT_EQ(bike->front.depth, 0);
  EXPECT_EQ(bike->knockback, 1);
  EXPECT_EQ(bike->land_damping, 1);
}

// Knock-back: the new timer, whether forces were cleared and whether the bodies are awake.
TEST_F(BikeTest, KnockBack) {
  enum Op { START, TICK, ENABLE, DISABLE };
  struct Case {
    Op op;
    float before;
    float after;
    bool cleared;
    bool awake;
  };
  // TICK takes 1/128 = 0.0078125 off the timer and clamps at 0. From 0.3 the bodies stay awake;
  // from 0.255 down they end disabled. START from 0 gives 1, from 0.2 raises the timer to 0.25 and
  // disables the bodies, and from 0.6 leaves it alone. ENABLE always gives 1 and awake bodies,
  // DISABLE always gives 0 and disabled ones.
  const Case cases[] = {
      {TICK, 0.3f, 0.2921875f, false, true},   {TICK, 0.255f, 0.2471875f, false, false},
      {TICK, 0.25f, 0.2421875f, true, false},  {TICK, 0.005f, 0, true, false},
      {TICK, 0, 0, false, true},               {START, 0, 1, true, true},
      {START, 0.2f, 0.25f, true, false},       {START, 0.6f, 0.6f, false, true},
      {ENABLE, 0.1f, 1, true, true},           {ENABLE, 0.5f, 1, false, true},
      {DISABLE, 0.2f, 0, true, false},         {DISABLE, 0.9f, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op << " from " << c.before);
    // Each case starts with awake bodies carrying a nonzero force, so a zero y force on the
    // swingarm afterwards shows the operation cleared forces.
    for (dBodyID body : bike->bodies) {
      dBodyEnable(body);
      dBodySetForce(body, 1, 2, 3);
    }
    bike->knockback = c.before;
    switch (c.op) {
      case START: bike_knockback_start(bike); break;
      case TICK: bike_knockback_tick(bike); break;
      case ENABLE: bike_enable(bike); break;
      case DISABLE: bike_disable(bike); break;
    }
    EXPECT_FLOAT_EQ(bike->knockback, c.after);
    EXPECT_EQ(dBodyGetForce(bike->bodies[BODY_SWINGARM])[1] == 0, c.cleared);
    for (dBodyID body : bike->bodies) EXPECT_EQ(dBodyIsEnabled(body) != 0, c.awake);
  }
}

TEST_F(BikeTest, InvulnerabilityMovesTowardsZero) {
  // Each post-step moves invulnerability one unit toward zero and stops at zero from either side:
  // 1.5 gives 0.5, 0.5 and -1 give 0, and -640 gives -639.
  const float cases[][2] = {{192, 191}, {1.5f, 0.5f}, {1, 0}, {0.5f, 0}, {-1, 0}, {-640, -639}, {-1.5f, -0.5f}};
  for (const auto& c : cases) {
    bike->invulnerability = c[0];
    bike_post_step(bike);
    EXPECT_FLOAT_EQ(bike->invulnerability, c[1]) << c[0];
  }
}

TEST_F(BikeTest, SleepingBikeSkipsThePostStep) {
  bike->knockback = 0.25f;
  bike->invulnerability = 100;
  // With knockback at 0.25 the post-step returns before touching invulnerability, which would
  // otherwise drop from 100 to 99.
  bike_post_step(bike);
  EXPECT_EQ(bike->invulnerability, 100);
}

// Air time: touchdown is the first tick on the ground after a fall, the fall tick the first
// tick moving down after a touchdown.
TEST_F(BikeTest, AirTimeBookkeeping) {
  struct Step {
    int32_t tick;
    bool on_ground;
    double vy;
    int32_t fall, touchdown;
  };
  const Step steps[] = {
      {5, true, 0, 0, 5},      // first contact after the reset
      {6, true, 0, 0, 5},      // still down: unchanged
      {7, false, 3, 0, 5},     // going up
      {9, false, -1, 9, 5},    // starts falling
      {10, false, -2, 9, 5},   // still falling
      {20, true, -2, 9, 20},   // lands
      {21, false, -1, 21, 20}, // off a step
  };
  // Ground contact is simulated by a positive front wheel depth, and vertical motion by the
  // frame's y velocity; the steps run in order and each depends on the state left by the one
  // before.
  for (const Step& s : steps) {
    sim_tick = s.tick;
    bike->front.depth = s.on_ground ? 0.1f : 0;
    dBodySetLinearVel(bike->bodies[BODY_FRAME], 0, s.vy, 0);
    bike_post_step(bike);
    EXPECT_EQ(bike->fall_tick, s.fall) << s.tick;
    EXPECT_EQ(bike->touchdown_tick, s.touchdown) << s.tick;
  }
}

TEST_F(BikeTest, StoppedAfterTheStartCountsAsTouchedDown) {
  race_start_tick = 100;
  dBodySetLinearVel(bike->bodies[BODY_FRAME], 0, 0, -4);
  // 356 is 256 ticks after the start at 100. At 4 ft/s exactly then, touched_down is not yet set,
  // and at 6 ft/s one tick later it is still not set; at 4 ft/s on that later tick it is set.
  sim_tick = 356;  // exactly 2 s after the start
  bike_post_step(bike);
  EXPECT_FALSE(bike->touched_down);
  sim_tick = 357;
  dBodySetLinearVel(bike->bodies[BODY_FRAME], 0, 0, -6);
  bike_post_step(bike);
  EXPECT_FALSE(bike->touched_down);
  dBodySetLinearVel(bike->bodies[BODY_FRAME], 0, 0, -4);
  bike_post_step(bike);
  EXPECT_TRUE(bike->touched_down);
}

TEST_F(BikeTest, RiderVelocityRing) {
  // Rider velocity goes into a four-slot ring indexed by sim_tick % 4: tick 10 lands in slot 2 and
  // tick 13 in slot 1, each holding that tick's x velocity.
  for (int32_t t = 10; t < 14; t++) {
    sim_tick = t;
    dBodySetLinearVel(bike->bodies[BODY_RIDER], t, 0, 0);
    bike_post_step(bike);
  }
  EXPECT_EQ(bike->rider_velocity_ring[10 % 4][0], 10);
  EXPECT_EQ(bike->rider_velocity_ring[13 % 4][0], 13);
}

TEST_F(BikeTest, ForwardSpeed) {
  dBodySetLinearVel(bike->bodies[BODY_FRAME], 0, 0, -22);
  // Forward speed comes from the -z velocity: 22 ft/s * 3600 / 5280 = 15 mph. The frame speed is
  // the plain magnitude in ft/s.
  EXPECT_NEAR(bike_forward_speed_mph(bike), 15, 1e-4);
  EXPECT_NEAR(bike_frame_speed(bike), 22, 1e-6);
}

}  // namespace
