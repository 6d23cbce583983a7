// Every generated track's course geometry: a continuous closed centre line whose sections keep
// apart, whose jumps lie on straights, and whose lap length suits its kind of track.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/data/course.h"
#include "tools/data/track_design.h"

namespace {

struct CourseCase {
  const char* dir;
  float min_lap, max_lap;  // ft
  float apart;             // ft between places of the loop more than 200 ft apart along it
};

void PrintTo(const CourseCase& c, std::ostream* os) { *os << c.dir; }

const CourseCase CASES[] = {
    {"rabbithill", 2500, 6000, 70},
    {"ironworks", 1500, 2500, 70},  // a stadium lap
    {"longmeadow", 8000, 10000, 150},  // a national: long and open
};

struct CourseGeometry : ::testing::TestWithParam<CourseCase> {
  Course course;
  const TrackDesign* design = nullptr;
  void SetUp() override {
    design = track_design_find(GetParam().dir);
    ASSERT_NE(design, nullptr);
    course_build(&course, design->course);
  }
};

float gap(const CourseSample& a, const CourseSample& b) { return std::hypot(a.x - b.x, a.z - b.z); }

TEST_P(CourseGeometry, CentreLineIsContinuousClosedAndJoinedByTheStartStraight) {
  size_t n = course.loop.size();
  ASSERT_GT(n, 100u);
  // Bends that do not fit between their neighbours would leave a jump in the line.
  for (size_t k = 0; k < n; k++) {
    float step = gap(course.loop[k], course.loop[(k + 1) % n]);
    ASSERT_LT(step, COURSE_SAMPLE_STEP * 1.01f) << "at " << course.loop[k].s << " ft";
    ASSERT_NEAR(std::hypot(course.loop[k].dx, course.loop[k].dz), 1.0f, 1e-4f);
  }
  EXPECT_LT(gap(course.start.back(), course.loop[course.merge_index]), 1.0f);
  for (size_t k = 0; k < n; k++) ASSERT_GE(course.loop[k].width, 20.0f);
  EXPECT_GE(course.loop_length, GetParam().min_lap);
  EXPECT_LE(course.loop_length, GetParam().max_lap);
}

TEST_P(CourseGeometry, SectionsOfTheLoopStayApart) {
  // Two places more than 200 ft apart along the loop must be far enough apart on the ground
  // for both tracks, their banks and the ground between.
  const size_t stride = 8;
  size_t n = course.loop.size();
  for (size_t i = 0; i < n; i += stride) {
    for (size_t j = i + stride; j < n; j += stride) {
      float along = std::fabs(course.loop[j].s - course.loop[i].s);
      along = std::min(along, course.loop_length - along);
      if (along < 200) continue;
      ASSERT_GT(gap(course.loop[i], course.loop[j]), GetParam().apart)
          << "at " << course.loop[i].s << " and " << course.loop[j].s << " ft";
    }
  }
}

TEST_P(CourseGeometry, JumpsLieWhollyOnTheirStraights) {
  for (const CourseFeature& f : course.features) {
    ASSERT_GE(f.segment, 0);
    ASSERT_LT(f.segment, static_cast<int>(course.straight_length.size()));
    EXPECT_GE(f.offset, 0.0f) << f.name;
    // Leave room for the rounding of the profile at its ends.
    EXPECT_LE(f.offset + f.keys.back().along + 6, course.straight_length[f.segment]) << f.name;
  }
}

// A take-off face curves up from the run-up, and a landing's foot down to the flat: there the
// profile bends upwards on no tighter a radius than a bike's suspension takes at speed. Straight
// ramps met the flat in kinks of some 15 ft radius that bottomed the suspension and put the frame
// on the ground.
TEST_P(CourseGeometry, JumpFacesAndLandingsCurveUpGently) {
  // ft of the tightest upward bend of a face, and of a landing's foot (met faster)
  constexpr float TIGHTEST_FACE = 30, TIGHTEST_FOOT = 45;
  const size_t n = course.loop.size();
  for (const CourseFeature& f : course.features) {
    float lip, land;
    if (!course_feature_gap(f, &lip, &land)) continue;
    const float start = course.straight_start[f.segment] + f.offset;
    // The face up to the lip, and the landing from its crest (the table's end) to the ground.
    const auto check = [&](float from, float to, float tightest) {
      for (size_t k = size_t((start + from) / COURSE_SAMPLE_STEP); k < size_t((start + to) / COURSE_SAMPLE_STEP); k++) {
        const float bend =
            (course.loop[(k + 1) % n].lift - 2 * course.loop[k % n].lift + course.loop[(k + n - 1) % n].lift) /
            (COURSE_SAMPLE_STEP * COURSE_SAMPLE_STEP);
        ASSERT_LT(bend, 1 / tightest) << f.name << " at " << (float(k) * COURSE_SAMPLE_STEP - start) << " ft";
      }
    };
    check(0, lip, TIGHTEST_FACE);
    check(land, f.keys.back().along + 2, TIGHTEST_FOOT);
  }
}

// Whoops are rolled through, wheels on the ground, and only faces no steeper than this let the
// suspension follow them: the lap teacher's bike rolled Rabbit Hill's (1.8 ft every 14 ft) cleanly
// from 15 to 47 ft/s, while whoops 2.6 ft high every 11 ft put the frame on the ground at all but
// 30 to 37 ft/s, and the robots fell there most of all.
TEST_P(CourseGeometry, WhoopsFacesAreGentleEnoughToRollThrough) {
  constexpr float STEEPEST_WHOOP = 0.32f;  // rise per ft
  const size_t n = course.loop.size();
  for (const CourseFeature& f : course.features) {
    if (f.kind != FEATURE_WHOOPS) continue;
    const float start = course.straight_start[f.segment] + f.offset;
    const size_t first = size_t(start / COURSE_SAMPLE_STEP);
    const size_t last = size_t((start + f.keys.back().along) / COURSE_SAMPLE_STEP);
    for (size_t k = first; k < last; k++) {
      const float rise = course.loop[(k + 1) % n].lift - course.loop[(k + n - 1) % n].lift;
      ASSERT_LT(std::fabs(rise / (2 * COURSE_SAMPLE_STEP)), STEEPEST_WHOOP)
          << f.name << " at " << (float(k) * COURSE_SAMPLE_STEP - start) << " ft";
    }
  }
}

// The field holds the whole course with a margin: the height field's extent is fixed by its
// level and spacing, and the gate pad and every bend must lie 100 ft inside it.
TEST_P(CourseGeometry, CourseLiesWellInsideTheField) {
  const float extent = design->ground.spacing * float(1 << (design->ground.level + 1));
  for (const std::vector<CourseSample>* path : {&course.loop, &course.start}) {
    for (const CourseSample& q : *path) {
      ASSERT_GE(std::min(q.x, q.z) - q.width / 2, 100.0f) << "at " << q.s << " ft";
      ASSERT_LE(std::max(q.x, q.z) + q.width / 2, extent - 100.0f) << "at " << q.s << " ft";
    }
  }
}

// Every jump of a course has a gap to fly, which the jump report counts; rollers and whoops have
// none. A step-down's landing lies lower than its lip, and no key past the lip stood as high:
// the report left it out.
TEST_P(CourseGeometry, EveryJumpHasAGapAndBumpsHaveNone) {
  for (const CourseFeature& f : course.features) {
    float lip = -1, land = -1;
    const bool jump = f.kind != FEATURE_WHOOPS && f.kind != FEATURE_RHYTHM;
    EXPECT_EQ(course_feature_gap(f, &lip, &land), jump) << f.name;
    if (jump) {
      EXPECT_GT(land - lip, 10.0f) << f.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tracks, CourseGeometry, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<CourseCase>& info) { return std::string(info.param.dir); });

// The gap runs from the lip (the first crest) to the landing's top: the first key as high as the
// lip, or on a step-down, past the drop behind the lip, the first key of the highest stretch.
TEST(CourseFeatureGap, RunsFromTheLipToTheLandingsTop) {
  struct Case {
    const char* name;
    std::vector<CourseKey> keys;
    bool found;
    float lip, land;
  };
  const Case cases[] = {
      {"tabletop", {{0, 0}, {12, 5}, {52, 5}, {77, 0}}, true, 12, 52},
      {"curved face", {{0, 0}, {5, 1}, {10, 3}, {15, 6}, {18, 5.5f}, {25, 0}, {50, 0}, {60, 6.5f}, {64, 6.5f}, {100, 0}}, true, 15, 60},
      {"step-up", {{0, 0}, {14, 5}, {17, 4.5f}, {24, 0.5f}, {44, 0.5f}, {56, 7}, {90, 7}, {120, 0}}, true, 14, 56},
      {"step-down", {{0, 0}, {48, 6.5f}, {51, 6}, {58, 2.5f}, {78, 2.5f}, {88, 3.5f}, {94, 3.5f}, {140, 0}}, true, 48, 88},
      {"drop-off with nothing to land on", {{0, 0}, {20, 4}, {30, 0}}, false, 0, 0},
  };
  for (const Case& c : cases) {
    const CourseFeature feature{FEATURE_STEP, c.name, 0, 0, c.keys};
    float lip = -1, land = -1;
    ASSERT_EQ(course_feature_gap(feature, &lip, &land), c.found) << c.name;
    if (!c.found) continue;
    EXPECT_EQ(lip, c.lip) << c.name;
    EXPECT_EQ(land, c.land) << c.name;
  }
}

TEST(TrackDesigns, EveryDesignIsFoundByItsDirectoryAndNoOtherName) {
  for (const TrackDesign& d : track_designs()) EXPECT_EQ(track_design_find(d.dir), &d);
  EXPECT_EQ(track_design_find("rabbit"), nullptr);
  EXPECT_EQ(track_design_find(""), nullptr);
  EXPECT_STREQ(track_designs().front().dir, "rabbithill");
}

}  // namespace
