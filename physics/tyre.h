// Tyre forces against the ground: the grip of a tile's friction curve at the slip speed, the
// tyre's spring and damper by how far it is pressed in, and rolling resistance.
#pragma once

#include "physics/bike.h"

struct Terrain;
struct FrictionPoint;
struct RollResistPoint;

// One wheel against the ground; friction_factor scales the tile's grip. Rewrites the wheel's
// contact state, makes its contact joint and applies rolling resistance.
bool wheel_ground_contact(const Terrain* terrain, WheelState* wheel, float friction_factor);

// The arcade bike loses up to 37.5% of its grip at 45° of lean (roll in rad).
float arcade_friction_factor(float roll);
// Friction coefficient of a tile's curve at the squared slip speed.
float friction_at(const FrictionPoint* curve, float slip2);
// Rolling-resistance terms of a tile's curve at a speed.
void roll_resist_at(const RollResistPoint* curve, float speed, float* a, float* b);
// Tyre spring (lbf/ft) and damper (lbf·s/ft) at a penetration depth: they stiffen with the
// cube of the compression ratio q = min(depth / tread, 1).
struct TyreSpring {
  double k;
  double c;
};
TyreSpring tyre_spring(double depth, double tread);
