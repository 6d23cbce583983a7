// Where the rider view and the chase view look from: the rider's eyes on the rider body, and
// the chase camera behind the viewed bike (or the free chase camera steered by the controls).
// No GL: the frame loop hands these cameras to the scene drawing.
#pragma once

struct Bike;
struct Terrain;

// A camera: position (ft) and rotation, row-major, whose columns are the right, up and back axes.
struct ViewCamera {
  float pos[3];
  float rot[9];
  float velocity[3];  // what the listener moves with, ft/s
};

// The first-person camera of a bike: the eye point blended between the low and the high eye
// by height (0..1) on the rider body, the rider body's rotation turned left by yaw_deg about
// its own y axis and then pitched down by angle_deg about its x axis, and the rider body's
// velocity.
ViewCamera rider_view(const Bike* bike, float height, float angle_deg, float yaw_deg = 0);

// What the chase camera follows and how.
struct ChaseInputs {
  bool riding;        // behind the bike; otherwise the free chase camera's angle and distance
  bool rigid;         // "Rigid 3rd person camera": along the frame's backward axis
  float distance;     // horizontal distance from the followed point (ft)
  float height;       // height above the followed point (ft)
  float free_angle;   // rad, free chase camera
  float centre[3];    // the followed point on the frame body, in its coordinates ("--chase-center")
};
// The chase camera: at the horizontal distance behind the followed point, no lower than 5 ft
// over the ground (averaged over a radius of 10 ft) under it, looking at the point.
ViewCamera chase_view(const Bike* bike, const Terrain* terrain, const ChaseInputs& inputs);

// The ground height averaged over the point and eight points 10 ft around it: what the chase
// and TV cameras keep their clearance over.
float ground_average(const Terrain* terrain, float x, float z);

// The rotation of a camera as a unit quaternion (x, y, z, w), the form camera key frames keep.
void rotation_quaternion(const float rot[9], float q[4]);
