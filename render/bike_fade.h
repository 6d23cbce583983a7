// How opaque each bike is drawn: a ghost (a replayed bike raced against offline) fades out as
// the local rider comes near it, and a replayed rider the replay rules hide is not seen. No GL.
#pragma once

#include "common/constants.h"
#include "physics/bike.h"

// The session's slots as the fades need them.
struct FadeSlots {
  Bike* const* bikes;        // per slot, null for an empty slot
  const SlotKind* kinds;     // per slot
  int count;
  bool online;
  float ghost_fade_distance;  // ft, the "Ghost Fade Distance" setting
  bool (*hidden)(int slot);   // the replay rules leave this slot out; null: none is hidden
};

// The fade of a ghost at distance d (ft) from the local rider: 0 at half the fade distance D or
// nearer, 1 at D or farther, linear between; not a number counts as 0.
float ghost_fade(float d, float fade_distance);

// Fills fades[0 .. count-1] (0 = unseen, 1 = opaque; empty slots get 1). Offline, replayed bikes
// fade by their distance from the first local rider's frame; otherwise a hidden slot gets 0.
void bike_fades(const FadeSlots& slots, float* fades);
