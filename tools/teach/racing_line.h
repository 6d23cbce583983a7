// The course's centre line as the lap teacher samples it, and the racing line round it: the way
// within the track's edges that bends least.
#pragma once

#include <vector>

// One point of the course's centre line.
struct Centre {
  double x, z;
  double dx, dz;     // unit direction of travel
  double curvature;  // 1/ft, > 0 turning left
  double width;      // ft
};

// Curvature (1/ft, > 0 turning left) of the circle through three points in order of travel;
// 0 when they lie on a line.
double signed_curvature(const Centre& a, const Centre& b, const Centre& c);

// How far (ft) the racing line may stray from a sample of the centre line to either side.
struct RacingRoom {
  double left, right;
};

// Per sample of `centre` (samples `step` ft apart), the offset (ft, left of the direction of
// travel) of the way within each sample's `room` (as many as centre has) that bends least:
// outside into a bend, the inside at its apex, outside on its way out. An open stretch keeps its
// ends on the centre line.
std::vector<double> racing_line(const std::vector<Centre>& centre, const std::vector<RacingRoom>& room, bool closed,
                                double step);
