// Bikes against the track's statues, the start gate pieces among them (statues that stand
// before the start and fall after it unless a bike holds them), and putting a bike down on the
// ground.
#pragma once

#include <cstdint>

struct Bike;
struct Terrain;
struct TrackObjects;

// One start gate piece: a track object that stands before the start and falls after it.
struct GatePiece {
  int32_t statue;        // index in the track's statues
  float base[9];         // upright orientation, row-major
  float angle;           // 1 = up, 0 = down
  float speed;           // of the fall, angle units per s
  int32_t last_contact;  // tick a bike last touched it, -1 = never
  // The angle and orientation last given to the statue: while both still hold, turning it
  // again would give the same orientation.
  float shown_angle;
  float shown[9];
};

// What a bike's object contacts act on: the statues of the loaded track on its ground, and the
// start gate pieces among them, which a touch stamps with the tick.
struct ObjectScene {
  const TrackObjects* objects;
  const Terrain* terrain;  // its extent spans the statue cells
  GatePiece* pieces;
  int piece_count;
  int32_t tick;
};

// A bike against the statues of the object cells around its frame, pushed by contact joints; a
// statue that spans several cells is tested once. reach is bike_reach(bike).
void bike_object_contacts(Bike* bike, double reach, const ObjectScene& scene);
// A replayed bike only touches the start gate: the touch stops the piece, and nothing is
// pushed. reach is bike_reach(bike).
void bike_gate_touch(Bike* bike, double reach, const ObjectScene& scene);

// Lowers a bike onto the ground at (x, z) facing yaw: from the height-field value under it,
// raised by 0.25 ft while any part still touches the ground.
void bike_put_down(Bike* bike, const Terrain* terrain, float x, float z, float yaw);
