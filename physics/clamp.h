// The float clamp of the bike's force models: min(max(v, lo), hi), so a range given upside down
// (lo > hi) gives hi.
#pragma once

#include <algorithm>

inline float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
