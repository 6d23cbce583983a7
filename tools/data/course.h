// A track's course: the centre line of the loop and of the start straight, their widths, banking
// and the height profile of every jump, built from a course design into the sampled form tools use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One corner of the loop's centre-line polygon. The centre line runs straight from corner to
// corner and turns through each corner on an arc of the given radius (ft), so every bend has a
// known radius and the loop closes by construction.
struct CourseCorner {
  float x, z;    // polygon vertex (ft)
  float radius;  // arc radius of the bend at this vertex (ft)
  float width;   // track width through the bend (ft)
  float bank;    // cross slope across the bend, rise per ft toward the outside; < 0 is off-camber
  const char* name;
};

// A height profile key: `along` ft after the feature's start, the surface `height` ft above the
// natural ground. Keys are joined by straight lines and then rounded by smoothing, so faces are
// straight ramps with rounded transitions and lips.
struct CourseKey {
  float along, height;
};

enum CourseFeatureKind { FEATURE_TABLETOP, FEATURE_DOUBLE, FEATURE_TRIPLE, FEATURE_WHOOPS, FEATURE_RHYTHM, FEATURE_STEP };

// A jump or bump section on the straight that leaves corner `segment` (toward corner segment + 1),
// starting `offset` ft after that straight's first point.
struct CourseFeature {
  CourseFeatureKind kind;
  const char* name;
  int segment;
  float offset;
  std::vector<CourseKey> keys;
};

// Profiles of the usual features, for course designs. Heights and lengths in ft.
// Jump faces curve up from the run-up to their lip; their length follows from the height.
// A table: a face up to `height`, a flat top, a landing down to the ground.
std::vector<CourseKey> course_tabletop(float height, float top, float landing);
// A gap jump: a take-off face and its back, a flat gap, then `mounds` - 1 further mounds of
// which the last is the landing with its long down-slope.
std::vector<CourseKey> course_gap_jump(float height, float gap, int mounds);
// A step-up: a take-off face and a short lip, a low gap, then a face up onto a table of
// `top_height` ft, `top` ft long, and its landing down to the ground over `landing` ft.
std::vector<CourseKey> course_step_up(float height, float gap, float top_height, float top, float landing);
// A row of rounded humps `spacing` ft apart.
std::vector<CourseKey> course_whoops(int count, float spacing, float height);
// Rollers close together, meant to be doubled and tripled.
std::vector<CourseKey> course_rhythm(int count, float height);

// What a course is made from: the loop's corners in riding order (corner 0 is the finish
// corner; the straight leaving it is where the start straight joins), its features, and the
// start area. The gate faces -z.
struct CourseDesign {
  std::vector<CourseCorner> corners;
  std::vector<CourseFeature> features;
  float straight_width;  // track width on the straights away from the bends (ft)
  float gate_x, gate_z;  // centre of the gate line (ft)
  float merge_s;         // ft into straight 0 where the start straight becomes the loop
  float finish_before;   // the finish line lies this far before the end of the last straight (ft)
};

// The sampled centre line, one sample every COURSE_SAMPLE_STEP ft of arc length.
struct CourseSample {
  float x, z;        // centre point (ft)
  float s;           // distance along the path from its first sample (ft)
  float dx, dz;      // unit direction of travel
  float curvature;   // signed 1/radius (1/ft); > 0 turns to the rider's left
  float width;       // track width (ft)
  float bank;        // cross slope: the surface rises `bank` ft per ft toward the rider's left
  float lift;        // height of the profile above the natural ground (ft)
  int segment;       // straight or corner index the sample belongs to (-1 on the start straight)
};

constexpr float COURSE_SAMPLE_STEP = 0.5f;

// The start area: 40 gate pieces across a flat pad, facing -z, and a straight that funnels from
// the gate into the loop where the loop's own straight begins.
constexpr int COURSE_GATE_PIECES = 40;
constexpr float COURSE_GATE_SPACING = 3.25f;  // ft between pieces

struct Course {
  std::vector<CourseCorner> corners;
  std::vector<CourseFeature> features;
  std::vector<CourseSample> loop;   // closed: the last sample leads back to the first
  std::vector<CourseSample> start;  // from the gate line to where it joins the loop
  float loop_length;                // ft
  std::vector<float> straight_start;   // per corner i: where the straight to corner i + 1 begins (ft)
  std::vector<float> straight_length;  // and its length (ft)
  float gate_x, gate_z;             // centre of the gate line (ft)
  float finish_s;                   // position of the finish line along the loop (ft)
  int merge_index;                  // loop sample where the start straight ends
};

// Fills `course` from its design and samples it.
void course_build(Course* course, const CourseDesign& design);

// The gap a rider jumps over on a feature, in ft along it: from the take-off lip (its first
// crest) to the first key past it that stands at least as high (the landing's top, the table's
// end), or on a step-down, whose landing lies lower, to the highest key past the drop. False for
// features without one (rollers, whoops).
bool course_feature_gap(const CourseFeature& feature, float* lip, float* land);

// Index of sample i of n (n > 0): wrapped on a closed loop, held at the ends of an open path.
size_t course_index(int64_t i, size_t n, bool closed);

// Position along `path` at distance s (wrapped for the loop), by the nearest sample.
const CourseSample& course_at(const std::vector<CourseSample>& path, float s, bool closed);

// Distance (ft) from (x, z) to the nearest edge of the track, the start straight's included,
// by the nearest centre-line samples; < 0 on the track. Walks every sample: O(samples).
float course_edge_distance(const Course& course, float x, float z);
