// The robot roster and the riders of the lineup: who rides in each slot of the session and
// where on the start gate each stands.
#pragma once

constexpr int ROSTER_SIZE = 80;
struct RosterEntry {
  int number;
  const char* personality;  // auto-pilot personality
  const char* model;
  const char* rider_texture;
  const char* head_texture;
  const char* bike_texture;
  const char* wheels_texture;
};
// The robots by roster position (race numbers 20-99 in order).
const RosterEntry& robot_roster(int position);
// Puts the roster positions in a new order drawn from the session generator.
void roster_shuffle();

// Where gate place p stands: position (x, z) and yaw. Offline slot s stands at place s; in a
// race the server starts, the player stands at its race slot's place.
struct GatePlace {
  float x, z, yaw;
};
GatePlace session_gate_place(int place);

// Creates the rider of every slot's lineup value at its gate place (the reset), each robot
// taken once from the shuffled roster. server: a race the server starts.
void session_load_riders(bool server);
// Creates the rider of the slot's lineup value on the start gate (reset, and the time trial's
// ghost); the slot stays empty when there is nobody to load.
void session_load_slot(int slot);
