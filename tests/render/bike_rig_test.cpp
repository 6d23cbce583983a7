// The rider rig on a bike's bodies: two-bone reach within, at and beyond reach, limbs that end
// on the bars and the feet through the skinned models' bind pose, and the tilted upper body
// drawn from a copy while the bodies stay bit for bit as the simulation left them.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "physics/bike.h"
#include "physics/rider.h"
#include "physics/world.h"
#include "render/bike_rig.h"

namespace {

double dist(Vec3d a, Vec3d b) { return length(a - b); }

TEST(TwoBoneIk, JointKeepsBothSegmentsOrTheClampedReach) {
  struct Case {
    const char* what;
    double a, b;
    Vec3d end;
    double expect_end_distance;  // from the joint to the end, or to the end clamped onto the reach
  };
  const Case cases[] = {
      {"within reach", 1, 1, {1.5, 0, 0}, 1},
      {"at full reach", 1, 1, {1.9, 0, 0}, 1},
      {"beyond reach: on the line at 0.95 (a + b)", 1, 1, {5, 0, 0}, 1},
      {"shorter than |a - b|: clamped, not the root of a negative number", 2, 0.5, {0.5, 0, 0}, 0.5},
  };
  const Vec3d root{0, 0, 0}, pole{0, 3, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec3d joint = two_bone_ik(root, c.a, c.end, c.b, pole);
    ASSERT_TRUE(std::isfinite(joint.x) && std::isfinite(joint.y) && std::isfinite(joint.z));
    EXPECT_NEAR(dist(joint, root), c.a, 1e-9);
    const double reach = std::min(std::max(length(c.end), std::fabs(c.a - c.b)), 0.95 * (c.a + c.b));
    const Vec3d clamped = c.end * (reach / length(c.end));
    EXPECT_NEAR(dist(joint, clamped), c.expect_end_distance, 1e-9);
    EXPECT_GE(joint.y, 0) << "bends towards the pole";
  }
}

// A bone maps its bind-pose point p to rotation (p - centre) + translation.
Vec3d apply(const ModelBone& bone, Vec3d p) {
  const Vec3d local{p.x - bone.centre[0], p.y - bone.centre[1], p.z - bone.centre[2]};
  const float* r = bone.rotation;
  return Vec3d{r[0], r[1], r[2]} * local.x + Vec3d{r[3], r[4], r[5]} * local.y + Vec3d{r[6], r[7], r[8]} * local.z +
         Vec3d{bone.translation[0], bone.translation[1], bone.translation[2]};
}

struct RigFixture : testing::Test {
  Bike* bike = nullptr;
  void SetUp() override {
    physics_world_create();
    bike = bike_create("crf450(2018)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    bike_rotate(bike, 0.7f);
  }
  void TearDown() override {
    bike_destroy(bike);
    physics_world_destroy();
  }
};

TEST_F(RigFixture, HandsEndOnTheBarsAndFeetOnThePegsThroughTheBindPose) {
  BodyPose poses[BODY_COUNT];
  bike_draw_poses(bike, poses);
  ModelBone bones[RIDER_BONES];
  rider_bones(bike, poses, bones);
  const RiderPosePoints& rp = bike->info.rider_pose;
  const float(*c)[3] = bike->info.rider_bone_centres;
  const FootTargets feet = rider_foot_targets(bike);
  for (int side = 0; side < 2; side++) {
    SCOPED_TRACE(side == 0 ? "left" : "right");
    const double out = side == 0 ? -1 : 1;
    // The bind pose: arms along +-x from the shoulders, legs hanging along -y from the hips.
    const Vec3d bind_elbow{c[side][0], c[side][1], c[side][2]};
    const Vec3d bind_hand = bind_elbow + Vec3d{out * rp.forearm, 0, 0};
    const Vec3d bind_knee{c[4 + side][0], c[4 + side][1], c[4 + side][2]};
    const Vec3d bind_foot = bind_knee - Vec3d{0, rp.shin, 0};
    const Vec3d hand = pose_point(poses[BODY_STEERING], rp.hand[side]);
    const Vec3d foot{feet.point[side][0], feet.point[side][1], feet.point[side][2]};
    EXPECT_LT(dist(apply(bones[2 + side], bind_elbow), apply(bones[side], bind_elbow)), 1e-4) << "elbow joins";
    EXPECT_LT(dist(apply(bones[side], bind_hand), hand), 1e-4) << "hand on the grip";
    EXPECT_LT(dist(apply(bones[6 + side], bind_knee), apply(bones[4 + side], bind_knee)), 1e-4) << "knee joins";
    EXPECT_LT(dist(apply(bones[4 + side], bind_foot), foot), 1e-4) << "foot on the peg";
  }
  for (const ModelBone& bone : bones) {
    const float* r = bone.rotation;
    const Vec3d x{r[0], r[1], r[2]}, y{r[3], r[4], r[5]}, z{r[6], r[7], r[8]};
    EXPECT_NEAR(dot(cross(x, y), z), 1, 1e-5) << "a right-handed rotation";
  }
}

TEST_F(RigFixture, TiltedBodyIsDrawnFromACopyAboutTheHip) {
  // Lean the rider's body forward over the bars so the shoulders come near them.
  const dReal* p = dBodyGetPosition(bike->bodies[BODY_RIDER]);
  dBodySetPosition(bike->bodies[BODY_RIDER], p[0] - 0.6 * std::sin(0.7), p[1] - 0.4, p[2] - 0.6 * std::cos(0.7));
  dReal before[BODY_COUNT][12 + 3];
  for (int i = 0; i < BODY_COUNT; i++) {
    std::memcpy(before[i], dBodyGetRotation(bike->bodies[i]), sizeof(dReal) * 12);
    std::memcpy(before[i] + 12, dBodyGetPosition(bike->bodies[i]), sizeof(dReal) * 3);
  }
  BodyPose poses[BODY_COUNT];
  bike_draw_poses(bike, poses);
  ModelBone bones[RIDER_BONES];
  rider_bones(bike, poses, bones);
  rider_head_pose(bike, poses);

  const BodyPose body = body_pose(bike->bodies[BODY_RIDER]);
  const RiderPosePoints& rp = bike->info.rider_pose;
  EXPECT_GT(dist(poses[BODY_RIDER].axis[1], body.axis[1]), 1e-3) << "the drawn body leans back";
  EXPECT_LT(dist(pose_point(poses[BODY_RIDER], rp.hip[0]), pose_point(body, rp.hip[0])), 1e-9) << "about the hip";
  for (int i = 0; i < BODY_COUNT; i++) {
    EXPECT_EQ(std::memcmp(before[i], dBodyGetRotation(bike->bodies[i]), sizeof(dReal) * 12), 0);
    EXPECT_EQ(std::memcmp(before[i] + 12, dBodyGetPosition(bike->bodies[i]), sizeof(dReal) * 3), 0);
  }
}

TEST_F(RigFixture, HeadFrameIsARotationNearTheNeck) {
  BodyPose poses[BODY_COUNT];
  bike_draw_poses(bike, poses);
  const BodyPose head = rider_head_pose(bike, poses);
  EXPECT_LT(dist(head.pos, pose_point(poses[BODY_RIDER], bike->info.rider_pose.neck)), 1e-9);
  EXPECT_NEAR(dot(cross(head.axis[0], head.axis[1]), head.axis[2]), 1, 1e-6);
  EXPECT_GT(head.axis[1].y, 0.7) << "the head stays upright at rest";
}

}  // namespace
