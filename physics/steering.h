// The steering of a bike: the rider's torque on the bars with the stability aids and the
// steering lock, the arcade steering, and the front wheel damper.
#pragma once

#include "physics/bike.h"

struct Terrain;

// The ground the steering lock (grip and height under the front wheel) and the rider's feet
// read; set with the track. Without one the lock takes full grip and a wheel on the ground,
// and the feet find flat ground at height 0.
extern const Terrain* steering_terrain;

// Angle (rad) between the front wheel's direction of travel and the fork's forward direction.
float steer_heading_angle(const Bike* bike);
// Torque (lbf·ft) about the steering axis: on the front wheel, the opposite on the frame.
void apply_steering_torque(Bike* bike, float torque);
// The rider's steering torque with the stability aids (leveling, roll damping, roll limit,
// slow and landing damping, lean steering) and the steering lock by speed and grip.
void steering_update(Bike* bike);
// Arcade physics instead of steering_update: a motor holds the lean the steer input asks for,
// the front wheel follows the direction of travel, and a tail drag keeps the bike pointing
// where it goes.
void arcade_steering_update(Bike* bike);
// Damps every rotation of the front wheel except its spin.
void steering_damper(Bike* bike);
