// The player's bike setup as the settings store it: the keys from "bike" to
// "rider_mass_distribution" (setup_apply turns it into a bike's applied values).
#pragma once

#include "common/options.h"

// Every text setting is held inline as a fixed char array, so its length is limited by
// SETTING_TEXT_SIZE or GRAPHICS_NAME_SIZE. Numeric settings are NumberOption members and
// switch-like settings are ChoiceOption members.
struct BikeSetup {
  char bike[SETTING_TEXT_SIZE];
  char name[SETTING_TEXT_SIZE];
  char number[SETTING_TEXT_SIZE];
  // The four texture names are sized by GRAPHICS_NAME_SIZE rather than SETTING_TEXT_SIZE, so their
  // limit follows the size used for graphics names.
  char rider_texture[GRAPHICS_NAME_SIZE];
  char head_texture[GRAPHICS_NAME_SIZE];
  char bike_texture[GRAPHICS_NAME_SIZE];
  char wheel_texture[GRAPHICS_NAME_SIZE];
  NumberOption stability, leveling, roll_damping, roll_limit_angle, roll_limit_factor;
  NumberOption steering_damping, steering_strength, max_steering_force, direct_steering;
  NumberOption slow_damping_speed, slow_damping_factor, land_damping_falloff, land_damping_factor;
  NumberOption full_lock_speed, restricted_lock_speed, restricted_lock;
  ChoiceOption arcade, front_brake, rear_brake, stop_wheelies, auto_shift, auto_dab, auto_align;
  ChoiceOption sticky_dab, reverse_steering, lean_indicator;
  NumberOption auto_clutch_rpms, brake_torque, rear_brake_torque, max_dab_speed;
  NumberOption front_sprocket_adjustment, rear_sprocket_adjustment;
  NumberOption fork_compression, fork_slow_compression, fork_rebound, fork_slow_rebound;
  NumberOption fork_spring_rate, fork_preload, fork_oil_level;
  NumberOption shock_compression, shock_slow_compression, shock_rebound, shock_slow_rebound;
  NumberOption shock_spring_rate, shock_preload;
  NumberOption rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;
  NumberOption rider_mass_distribution;
};
