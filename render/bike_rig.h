// The rider's limbs and head placed on a bike for drawing: two-bone reach, the arm and leg
// rigs onto bars and pegs, the head frame and the upper body tipped back towards the bars.
// Works on copies of the bodies' poses, so drawing never writes to the physics world.
#pragma once

#include "physics/bike.h"
#include "physics/vec3.h"
#include "render/model.h"

constexpr int RIDER_BONES = 9;

// A body's pose for drawing: position and rotation, 3 x 3 column by column (x, y, z axes).
struct BodyPose {
  Vec3d pos;
  Vec3d axis[3];
};

// Where a limb's middle joint goes: root P and end E with segments a and b, bent towards the
// pole Q. A reach beyond 0.95 (a + b) is cut to it; one shorter than |a - b| is lengthened to it,
// so the joint stays on the segments' circle instead of taking the root of a negative number.
Vec3d two_bone_ik(Vec3d root, double a, Vec3d end, double b, Vec3d pole);

BodyPose body_pose(dBodyID body);
Vec3d pose_point(const BodyPose& pose, const float p[3]);
Vec3d pose_vector(const BodyPose& pose, Vec3d v);

// The bike's body poses with the rider's body tipped back when its shoulders come closer than
// 1.25 ft to the bars (turning about the left hip).
void bike_draw_poses(const Bike* bike, BodyPose poses[BODY_COUNT]);
// The nine bones of the skinned rider models (arms onto the bars, legs onto the feet).
void rider_bones(const Bike* bike, const BodyPose poses[BODY_COUNT], ModelBone bones[RIDER_BONES]);
// The head's frame: level-ish, looking along the direction of travel.
BodyPose rider_head_pose(const Bike* bike, const BodyPose poses[BODY_COUNT]);
