// The lap teacher's racing line: it straightens the bends within the track's edges.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tools/data/course.h"
#include "tools/teach/racing_line.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double STEP = 0.5, WIDTH = 30, HALF = 10;

// A closed square with rounded corners, run anticlockwise seen from above (+y): four straights of
// `straight` ft joined by quarter bends of radius `radius`, sampled every STEP ft. It starts at the
// beginning of a straight.
std::vector<Centre> rounded_square(double straight, double radius) {
  std::vector<Centre> out;
  double x = 0, z = 0, heading = 0;  // heading 0 runs along -z, the way the bikes face
  for (int side = 0; side < 4; ++side) {
    for (double s = 0; s < straight; s += STEP) {
      const double dx = -std::sin(heading), dz = -std::cos(heading);
      out.push_back({x + dx * s, z + dz * s, dx, dz, 0, WIDTH});
    }
    x -= std::sin(heading) * straight;
    z -= std::cos(heading) * straight;
    // Left of (dx, dz) is (dz, -dx); the bend turns about a centre `radius` ft that way.
    const double cx = x - std::cos(heading) * radius, cz = z + std::sin(heading) * radius;
    for (double s = 0; s < PI / 2 * radius; s += STEP) {
      const double h = heading + s / radius;
      const double dx = -std::sin(h), dz = -std::cos(h);
      out.push_back({cx + std::cos(h) * radius, cz - std::sin(h) * radius, dx, dz, 1 / radius, WIDTH});
    }
    heading += PI / 2;
    x = cx + std::cos(heading) * radius;
    z = cz - std::sin(heading) * radius;
  }
  return out;
}

// The way the offsets make, and the tightest bend along it.
double tightest_bend(const std::vector<Centre>& centre, const std::vector<double>& offset) {
  std::vector<Centre> way = centre;
  for (size_t i = 0; i < way.size(); ++i) {
    way[i].x += centre[i].dz * offset[i];
    way[i].z -= centre[i].dx * offset[i];
  }
  constexpr int64_t SPAN = 20;  // samples: 10 ft either side
  double most = 0;
  for (size_t i = 0; i < way.size(); ++i)
    most = std::max(most, std::fabs(signed_curvature(way[course_index(int64_t(i) - SPAN, way.size(), true)], way[i],
                                                     way[course_index(int64_t(i) + SPAN, way.size(), true)])));
  return most;
}

// Through a bend the line comes in from the outside, touches the inside at the apex and runs out
// wide, so it bends far less than the centre line does; it stays within the edges. (Pulling each
// point to the middle of its neighbours makes the shortest way instead, which hugs the inside all
// round a bend and bends tighter than the centre line.)
TEST(TeachRacingLine, StraightensABendWithinTheEdges) {
  constexpr double RADIUS = 40, STRAIGHT = 300;
  const std::vector<Centre> centre = rounded_square(STRAIGHT, RADIUS);
  const std::vector<double> offset = racing_line(centre, std::vector<RacingRoom>(centre.size(), {HALF, HALF}), true, STEP);
  ASSERT_EQ(offset.size(), centre.size());
  for (double o : offset) EXPECT_LE(std::fabs(o), HALF + 1e-9);
  EXPECT_LT(tightest_bend(centre, offset), 0.6 / RADIUS);
  // The first bend's apex (halfway round it) is on the inside, the left; its entry and exit wide.
  const size_t bend_start = size_t(STRAIGHT / STEP), bend_samples = size_t(PI / 2 * RADIUS / STEP);
  EXPECT_GT(offset[bend_start + bend_samples / 2], HALF * 0.8);
  EXPECT_LT(offset[bend_start - size_t(30 / STEP)], -HALF * 0.5);
  EXPECT_LT(offset[bend_start + bend_samples + size_t(30 / STEP)], -HALF * 0.5);
}

// Where the room is none (a jump, ridden where its trials rode it) the line keeps to the centre;
// elsewhere it keeps within the room each side has (short of a berm's lip).
TEST(TeachRacingLine, KeepsWithinTheRoomEachSampleHas) {
  constexpr double RADIUS = 40, STRAIGHT = 300, LEFT = 6, RIGHT = 3;
  const std::vector<Centre> centre = rounded_square(STRAIGHT, RADIUS);
  std::vector<RacingRoom> room(centre.size(), {LEFT, RIGHT});
  const size_t held_from = size_t(100 / STEP), held_to = size_t(200 / STEP);  // on the first straight
  for (size_t i = held_from; i < held_to; ++i) room[i] = {0, 0};
  const std::vector<double> offset = racing_line(centre, room, true, STEP);
  for (size_t i = 0; i < offset.size(); ++i) {
    EXPECT_LE(offset[i], room[i].left + 1e-9) << "sample " << i;
    EXPECT_GE(offset[i], -room[i].right - 1e-9) << "sample " << i;
  }
  EXPECT_EQ(offset[held_from], 0.0);
  EXPECT_EQ(offset[held_to - 1], 0.0);
}

// On an open straight nothing bends: the line stays on the centre.
TEST(TeachRacingLine, AStraightStaysOnItsCentre) {
  std::vector<Centre> centre;
  for (double s = 0; s < 400; s += STEP) centre.push_back({0, -s, 0, -1, 0, WIDTH});
  for (double o : racing_line(centre, std::vector<RacingRoom>(centre.size(), {HALF, HALF}), false, STEP)) EXPECT_NEAR(o, 0, 1e-9);
}

}  // namespace
