// Contacts of bikes with the ground: tyre tori and shape spheres against the height field's
// triangles. Every touching shape becomes a soft contact joint in contact_group that lives for
// one step; the tyres' joints carry the tyre forces (physics/tyre.h).
#pragma once

#include <ode/ode.h>

#include <cstddef>

#include "physics/bike.h"
#include "physics/contact_geometry.h"

struct Terrain;

// Shape spheres against the ground.
constexpr double SHAPE_GROUND_STIFFNESS = 2500;  // lbf/ft
constexpr double SHAPE_GROUND_DAMPING = 250;     // lbf·s/ft

// All ground contacts of one bike: both wheels, then the shapes of the frame, steering body,
// lower fork, swing arm and rider. True when anything touched.
bool bike_ground_contacts(Bike* bike, const Terrain* terrain);
// The wheel's deepest touch of the ground, written into its contact state (cleared when it
// does not touch); out gets the touch, its normal the fixed one. False when it does not touch.
bool wheel_ground_search(const Terrain* terrain, WheelState* wheel, ContactHit* out);
// The same search without a contact joint or forces (a replayed bike's wheel, whose pose comes
// from its history): fills the contact state; false, with depth 0, when it does not touch.
bool wheel_ground_probe(const Terrain* terrain, WheelState* wheel);
// Every sphere of a shape fixed to body (pose given) against the ground.
bool shape_ground_contacts(const Shape* shape, dBodyID body, const dReal* position, const dReal* rotation,
                           const Terrain* terrain);
// A wheel contact normal pointing down is turned horizontal, or straight up when it has no
// usable horizontal part; the result is a unit vector.
Vec3d wheel_normal_fix(Vec3d normal);

// What a wheel's contact does, as text for the position log: the wheel's speed and slip speed
// (ft/s) and the ground's force across and along its direction of travel (lbf), one
// "name=value" line each. Returns the length written (cut to size).
int wheel_contact_readout(const WheelState& wheel, char* out, size_t size);
