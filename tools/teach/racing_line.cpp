// The racing line round a course's centre line.
#include "tools/teach/racing_line.h"

#include "tools/data/course.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Spans (ft) and rounds of the smoothing: a long span straightens whole bends, a short one
// smooths the way between them.
constexpr double RACING_SPANS[] = {80, 40, 20, 10};
constexpr int RACING_ROUNDS = 60;

}  // namespace

double signed_curvature(const Centre& a, const Centre& b, const Centre& c) {
  const double ux = b.x - a.x, uz = b.z - a.z, wx = c.x - b.x, wz = c.z - b.z;
  const double d = std::hypot(ux, uz) * std::hypot(wx, wz) * std::hypot(c.x - a.x, c.z - a.z);
  // Turning left turns (dx, dz) towards (dz, -dx), which makes the cross product negative.
  return d > 1e-9 ? -2 * (ux * wz - uz * wx) / d : 0;
}

// Each point moves across the track until the way bends through it as much as the mean of how it
// bends at its neighbours either side, then back within its room: the bends spread along the
// way as far as the edges let them. (Pulling each point to the middle of its neighbours instead
// makes the shortest way, which hugs the inside of a bend and bends tighter than its centre line.)
std::vector<double> racing_line(const std::vector<Centre>& centre, const std::vector<RacingRoom>& room, bool closed,
                                double step) {
  const size_t n = centre.size();
  std::vector<double> offset(n, 0.0);
  auto at = [&](int64_t i, double o) {
    const Centre& c = centre[course_index(i, n, closed)];
    return Centre{c.x + c.dz * o, c.z - c.dx * o, c.dx, c.dz, 0, c.width};
  };
  auto way = [&](int64_t i) { return at(i, offset[course_index(i, n, closed)]); };
  for (double span_ft : RACING_SPANS) {
    const int64_t span = std::max<int64_t>(1, int64_t(span_ft / step));
    if (!closed && 4 * span >= int64_t(n)) continue;
    const int64_t first = closed ? 0 : 2 * span, end = closed ? int64_t(n) : int64_t(n) - 2 * span;
    for (int round = 0; round < RACING_ROUNDS; ++round)
      for (int64_t i = first; i < end; ++i) {
        const RacingRoom& r = room[size_t(i)];
        if (r.left <= 0 && r.right <= 0) continue;
        const Centre before = way(i - span), after = way(i + span);
        const double wanted = 0.5 * (signed_curvature(way(i - 2 * span), before, way(i)) +
                                     signed_curvature(way(i), after, way(i + 2 * span)));
        // The curvature through i is close to linear in its offset: one Newton step.
        constexpr double NUDGE = 0.1;  // ft
        const double o = offset[size_t(i)];
        const double k0 = signed_curvature(before, at(i, o), after);
        const double k1 = signed_curvature(before, at(i, o + NUDGE), after);
        if (std::fabs(k1 - k0) < 1e-12) continue;
        offset[size_t(i)] = std::clamp(o + (wanted - k0) * NUDGE / (k1 - k0), -r.right, r.left);
      }
  }
  return offset;
}
