// The lap teacher's survey of the generated tracks: the rough stretches it rides its trials over
// and caps its laps' speed on are the course's jumps and bumps, not the flat ground beside them.
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tools/data/course.h"
#include "tools/data/track_design.h"

namespace {

struct Spot {
  double x, z;
};

// Each stretch the teacher's survey of `track` finds, as its first and last point.
std::vector<std::pair<Spot, Spot>> surveyed(const char* track) {
  TempDir home;
  const std::string out = home.file("survey.txt");
  const std::string line = "XDG_DATA_HOME='" + home.path.string() + "' '" SK_TEST_BIN_DIR "/skorvan-teach' --track " +
                           track + " --survey >'" + out + "' 2>&1";
  const int status = std::system(line.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file_bytes(out);
  std::vector<std::pair<Spot, Spot>> found;
  std::istringstream text(read_file_bytes(out));
  const std::regex at("^rough .* at x (-?[0-9.]+) z (-?[0-9.]+) to x (-?[0-9.]+) z (-?[0-9.]+):");
  for (std::string row; std::getline(text, row);) {
    std::smatch m;
    if (std::regex_search(row, m, at))
      found.push_back({{std::stod(m[1]), std::stod(m[2])}, {std::stod(m[3]), std::stod(m[4])}});
  }
  return found;
}

// The most a feature lifts the course's ground within `reach` ft of a spot.
double lift_near(const Course& course, Spot spot, double reach) {
  double most = 0;
  for (const std::vector<CourseSample>* path : {&course.loop, &course.start})
    for (const CourseSample& q : *path)
      if (std::hypot(q.x - spot.x, q.z - spot.z) <= reach) most = std::max(most, double(q.lift));
  return most;
}

// Every stretch begins and ends on a feature's ground. The flat either side of a jump used to be
// taken in too (some 20 ft), and on the back straight the step-up and the back double began within
// the approach of the jump before, so the laps rolled them at that one's speed. Rabbit Hill's land
// is smooth along its course: all its rough ground is its features'.
TEST(TeachSurvey, StretchesLieOnTheCoursesFeatures) {
  constexpr double REACH = 6;      // ft: the survey prints whole feet on a 0.5 ft grid of samples
  constexpr double LIFTED = 0.01;  // ft: a feature's ground, which tapers off at a landing's foot
  const TrackDesign* design = track_design_find("rabbithill");
  ASSERT_NE(design, nullptr);
  Course course;
  course_build(&course, design->course);
  const auto stretches = surveyed(design->dir);
  EXPECT_EQ(stretches.size(), design->course.features.size());
  for (const auto& [first, last] : stretches) {
    EXPECT_GT(lift_near(course, first, REACH), LIFTED) << "stretch from x " << first.x << " z " << first.z;
    EXPECT_GT(lift_near(course, last, REACH), LIFTED) << "stretch to x " << last.x << " z " << last.z;
  }
}

}  // namespace
