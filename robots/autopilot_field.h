// The other riders around a robot, as the auto pilot's controllers see them (see
// autopilot_field.cpp).
#pragma once

#include "physics/vec3.h"
#include "robots/autopilot.h"

struct Bike;

// Direction against a bike's velocity (backwards), (0, 0, 1) at rest.
Vec3d field_back_of(const Bike* bike);
// The nearest other bike of the context's slots ahead of this one (riding at speed against
// back) whose footprint meets this one's, null when none. The field is gathered once per step.
const Bike* field_bike_ahead(const Bike* bike, Vec3d back, double speed, const AutopilotContext& context);
// Target speed behind another bike for a robot at speed v aiming for s and turning on a circle
// of the signed radius: keep a gap that grows once the field has spread out.
double field_follow_speed(Bike* bike, double v, double s, double radius, Vec3d back, const Bike* other);
// The other bike of the context's slots whose frame or a wheel this bike's front wheel rests
// on (over it, within reach horizontally), null when none.
const Bike* field_bike_under_front_wheel(const Bike* bike, const AutopilotContext& context);
// A bike of the context's slots other than `except`, slower than `below_speed` (ft/s), with its
// frame within `radius` ft (horizontally) of the point (x, z); null when none.
const Bike* field_bike_within(double x, double z, double radius, const Bike* except, const AutopilotContext& context,
                              double below_speed = 1e300);
// Another bike of the context's slots with its frame within `radius` ft (horizontally) of this
// one's, null when none.
const Bike* field_bike_near(const Bike* bike, double radius, const AutopilotContext& context);
