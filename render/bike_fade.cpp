// Bike fades from the frame bodies' distances and the replay rules.
#include "render/bike_fade.h"

#include <algorithm>
#include <cmath>

// Half is D/2, so f = (d - D/2) / (D/2); with D = 20 ft, d = 15 gives 0.5 and d = 8 gives a
// negative value clamped to 0. With D = 0 a positive d divides to infinity, clamped to 1, and d =
// 0 gives 0/0, which returns 0.
float ghost_fade(float d, float fade_distance) {
  const float half = fade_distance / 2;
  const float f = (d - half) / (fade_distance - half);
  return std::isnan(f) ? 0 : std::clamp(f, 0.0f, 1.0f);
}

// The loop stops at the first slot holding a local bike, so later local bikes never set the
// distance origin.
void bike_fades(const FadeSlots& s, float* fades) {
  int local = -1;
  for (int slot = 0; slot < s.count && local < 0; slot++) {
    if (s.bikes[slot] && s.kinds[slot] == SLOT_LOCAL) local = slot;
  }
  const dReal* me = local >= 0 ? dBodyGetPosition(s.bikes[local]->bodies[BODY_FRAME]) : nullptr;
  for (int slot = 0; slot < s.count; slot++) {
    fades[slot] = 1;
    const Bike* bike = s.bikes[slot];
    if (!bike) continue;
    // A replay slot only fades by distance when a local rider exists and the session is offline;
    // otherwise it falls through to the hidden test like any other slot.
    if (me && !s.online && s.kinds[slot] == SLOT_REPLAY) {
      const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
      const double d = std::sqrt((p[0] - me[0]) * (p[0] - me[0]) + (p[1] - me[1]) * (p[1] - me[1]) +
                                 (p[2] - me[2]) * (p[2] - me[2]));
      fades[slot] = ghost_fade(static_cast<float>(d), s.ghost_fade_distance);
    } else if (s.hidden && s.hidden(slot)) {
      fades[slot] = 0;
    }
  }
}
