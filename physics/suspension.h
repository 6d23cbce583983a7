// Fork and shock: force-limited joint motors driven by a spring, air and damper model with a
// rising-rate linkage on the shock.
#pragma once

#include "physics/bike.h"

// Damping force (lbf) at velocity v (ft/s, positive = extending) from the linear coefficients
// and the signed low-speed offsets; always within 1/8..8 times the linear term, 0 at rest.
float damping_force(float v, float hs_comp, float ls_comp_adj, float hs_reb, float ls_reb_adj);
// Fork force (lbf, positive pushes the legs apart) at slider position x (ft, 0 extended,
// -fork_travel bottomed) and rate v.
float fork_force(const Bike* bike, float x, float v);
// Shock compression (ft) and motion ratio (ft per unit travel) at swing arm travel u (0..1).
struct Linkage {
  float compression;
  float ratio;
};
Linkage shock_linkage(const BikeInfo& info, float u);
// Shock torque on the swing arm hinge (lbf·ft, positive extends) at hinge angle theta (rad,
// 0 extended) and rate omega.
float shock_torque(const Bike* bike, float theta, float omega);

// Sets the fork and shock motors for the next step.
void suspension_update(Bike* bike);
