// A track's course: its corner polygon and jumps sampled into a centre line.
#include "tools/data/course.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float RAMP = 40.0f;           // ft over which width and banking change next to a bend
constexpr float SMOOTH_RADIUS = 2.0f;   // ft, half width of one smoothing pass over the profile
constexpr float LIP_SLOPE = 0.5f;       // rise per ft of a jump face at its lip (about 27 degrees)
constexpr int FACE_KEYS = 8;            // straight pieces a curved face is drawn with
constexpr float FOOT_RADIUS = 60;       // ft of the upward bend where a landing meets the flat

float smoothstep(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Height of a feature's keys at `along` ft (0 outside).
float keys_height(const std::vector<CourseKey>& keys, float along) {
  if (keys.empty() || along <= keys.front().along || along >= keys.back().along) return 0;
  for (size_t i = 1; i < keys.size(); i++) {
    if (along <= keys[i].along) {
      const CourseKey& a = keys[i - 1];
      const CourseKey& b = keys[i];
      float t = b.along > a.along ? (along - a.along) / (b.along - a.along) : 1;
      return a.height + t * (b.height - a.height);
    }
  }
  return 0;
}

// Box-filters values in place, three times (close to a Gaussian); wraps when closed.
void smooth(std::vector<float>* values, int radius, bool closed) {
  int n = static_cast<int>(values->size());
  std::vector<float> out(n);
  for (int pass = 0; pass < 3; pass++) {
    for (int i = 0; i < n; i++) {
      float sum = 0;
      for (int k = -radius; k <= radius; k++) {
        sum += (*values)[course_index(i + k, size_t(n), closed)];
      }
      out[i] = sum / (2 * radius + 1);
    }
    values->swap(out);
  }
}

struct Piece {
  bool arc;
  float x0, z0, dx, dz;  // start point and direction (straights)
  float cx, cz, a0, turn, radius;  // centre, start angle, signed sweep (arcs)
  float length;
  int index;  // corner or straight index
};

// Keys of a curve from (x, y) over `length` ft whose slope changes evenly from `from` to `to`
// (rise per ft), without its first point.
void add_curve(std::vector<CourseKey>* keys, float x, float y, float from, float to, float length) {
  for (int k = 1; k <= FACE_KEYS; k++) {
    const float t = float(k) / FACE_KEYS * length;
    keys->push_back({x + t, y + from * t + (to - from) * t * t / (2 * length)});
  }
}

// Keys of a jump face from the ground at `x` up to `height`, ending at its lip: the slope grows
// evenly from flat to LIP_SLOPE, so the bike's suspension takes the transition at take-off speed.
// A straight ramp met the run-up in a kink that bottomed the suspension and put the frame on the
// face. Returns where the lip is.
float add_face(std::vector<CourseKey>* keys, float x, float height) {
  const float length = 2 * height / LIP_SLOPE;
  keys->push_back({x, 0});
  add_curve(keys, x, 0, 0, LIP_SLOPE, length);
  return x + length;
}

// Keys of a landing from its crest at (x, height) down at a slope that reaches the ground
// `length` ft on, its foot bent up to the flat on FOOT_RADIUS: a kink there bottomed the
// suspension of a bike landing at speed and put the frame on the ground. Returns where it ends.
float add_landing(std::vector<CourseKey>* keys, float x, float height, float length) {
  const float slope = height / length;
  const float foot = slope * FOOT_RADIUS;  // ft the bend takes
  const float straight = length - foot / 2;
  keys->push_back({x + straight, height - slope * straight});
  add_curve(keys, x + straight, height - slope * straight, -slope, 0, foot);
  return x + straight + foot;
}

}  // namespace

std::vector<CourseKey> course_tabletop(float height, float top, float landing) {
  std::vector<CourseKey> keys;
  const float lip = add_face(&keys, 0, height);
  keys.push_back({lip + top, height});
  add_landing(&keys, lip + top, height, landing);
  return keys;
}

std::vector<CourseKey> course_gap_jump(float height, float gap, int mounds) {
  std::vector<CourseKey> keys;
  float x = add_face(&keys, 0, height) + 10;
  keys.push_back({x, 0});
  for (int m = 1; m < mounds; m++) {
    x += gap;
    keys.push_back({x, 0});
    if (m < mounds - 1) {
      const float h = height * 0.7f;
      keys.insert(keys.end(), {{x + 10, h}, {x + 14, h}, {x + 24, 0}});
      x += 24;
      continue;
    }
    // The landing falls away from its crest: a flat top there was a place to land flat on.
    const float h = height + 0.5f;
    keys.push_back({x + 14, h});
    x = add_landing(&keys, x + 14, h, 5.5f * h);
  }
  return keys;
}

std::vector<CourseKey> course_step_up(float height, float gap, float top_height, float top, float landing) {
  std::vector<CourseKey> keys;
  const float lip = add_face(&keys, 0, height);
  const float x = lip + 10 + gap;
  const float top_end = x + 1.75f * top_height + top;
  keys.insert(keys.end(), {{lip + 3, height - 0.5f}, {lip + 10, 0.5f}, {x, 0.5f}, {x + 1.75f * top_height, top_height},
                           {top_end, top_height}});
  add_landing(&keys, top_end, top_height, landing);
  return keys;
}

std::vector<CourseKey> course_whoops(int count, float spacing, float height) {
  std::vector<CourseKey> keys;
  for (int k = 0; k < count; k++) {
    keys.push_back({k * spacing, 0});
    keys.push_back({k * spacing + spacing * 0.5f, height});
  }
  keys.push_back({count * spacing, 0});
  return keys;
}

std::vector<CourseKey> course_rhythm(int count, float height) {
  std::vector<CourseKey> keys;
  for (int k = 0; k < count; k++) {
    float x = k * 26.0f;
    keys.push_back({x, 0});
    keys.push_back({x + 9, height});
    keys.push_back({x + 13, height});
    keys.push_back({x + 22, 0});
  }
  return keys;
}

void course_build(Course* course, const CourseDesign& design) {
  course->corners = design.corners;
  course->features = design.features;
  const float straight_width = design.straight_width;
  const std::vector<CourseCorner>& c = course->corners;
  int n = static_cast<int>(c.size());

  // Per corner: incoming and outgoing headings (atan2(z, x)), turn and tangent length.
  std::vector<float> in(n), out(n), turn(n), tangent(n);
  for (int i = 0; i < n; i++) {
    const CourseCorner& p = c[(i + n - 1) % n];
    const CourseCorner& q = c[(i + 1) % n];
    in[i] = std::atan2(c[i].z - p.z, c[i].x - p.x);
    out[i] = std::atan2(q.z - c[i].z, q.x - c[i].x);
    float t = out[i] - in[i];
    while (t > PI) t -= 2 * PI;
    while (t < -PI) t += 2 * PI;
    turn[i] = t;
    tangent[i] = c[i].radius * std::tan(std::fabs(t) * 0.5f);
  }

  // Pieces in riding order: straight 0, bend 1, straight 1, ..., straight n-1, bend 0.
  std::vector<Piece> pieces;
  for (int k = 0; k < n; k++) {
    int i = k, j = (k + 1) % n;
    Piece s{};
    s.arc = false;
    s.dx = std::cos(out[i]);
    s.dz = std::sin(out[i]);
    s.x0 = c[i].x + s.dx * tangent[i];
    s.z0 = c[i].z + s.dz * tangent[i];
    float span = std::hypot(c[j].x - c[i].x, c[j].z - c[i].z);
    s.length = std::max(0.0f, span - tangent[i] - tangent[j]);
    s.index = i;
    pieces.push_back(s);
    Piece a{};
    a.arc = true;
    a.radius = c[j].radius;
    a.turn = turn[j];
    float side = turn[j] > 0 ? 1.0f : -1.0f;  // +1: heading angle increases (a right turn here)
    float sx = c[j].x - s.dx * tangent[j], sz = c[j].z - s.dz * tangent[j];
    // Centre lies perpendicular to the heading, on the side the path turns to.
    a.cx = sx - s.dz * side * a.radius;
    a.cz = sz + s.dx * side * a.radius;
    a.a0 = std::atan2(sz - a.cz, sx - a.cx);
    a.length = std::fabs(a.turn) * a.radius;
    a.index = j;
    pieces.push_back(a);
  }

  // Sample every COURSE_SAMPLE_STEP ft of arc length.
  course->loop.clear();
  float total = 0;
  for (const Piece& p : pieces) total += p.length;
  course->loop_length = total;
  // A whole number of samples, so the step from the last sample back to the first is the same.
  int count = static_cast<int>(std::lround(total / COURSE_SAMPLE_STEP));
  float step = total / count;
  size_t piece = 0;
  float piece_start = 0;
  std::vector<float> lift(count, 0.0f);
  for (int k = 0; k < count; k++) {
    float s = k * step;
    while (piece + 1 < pieces.size() && s >= piece_start + pieces[piece].length) {
      piece_start += pieces[piece].length;
      piece++;
    }
    const Piece& p = pieces[piece];
    float u = s - piece_start;
    CourseSample q{};
    q.s = s;
    if (!p.arc) {
      q.x = p.x0 + p.dx * u;
      q.z = p.z0 + p.dz * u;
      q.dx = p.dx;
      q.dz = p.dz;
      q.curvature = 0;
      q.segment = p.index;
      // Width and bank change smoothly between the bends at either end and the straight.
      const CourseCorner& from = c[p.index];
      const CourseCorner& to = c[(p.index + 1) % n];
      float bank_from = from.bank * (turn[p.index] > 0 ? 1.0f : -1.0f);
      float bank_to = to.bank * (turn[(p.index + 1) % n] > 0 ? 1.0f : -1.0f);
      float L = p.length;
      float t0 = smoothstep(u / RAMP), t1 = smoothstep((L - u) / RAMP);
      if (L < 2 * RAMP) {
        float t = smoothstep(L > 0 ? u / L : 0);
        q.width = from.width + t * (to.width - from.width);
        q.bank = bank_from + t * (bank_to - bank_from);
      } else {
        q.width = straight_width + (1 - t0) * (from.width - straight_width) + (1 - t1) * (to.width - straight_width);
        q.bank = (1 - t0) * bank_from + (1 - t1) * bank_to;
      }
    } else {
      float side = p.turn > 0 ? 1.0f : -1.0f;
      float a = p.a0 + side * u / p.radius;
      q.x = p.cx + p.radius * std::cos(a);
      q.z = p.cz + p.radius * std::sin(a);
      q.dx = -std::sin(a) * side;
      q.dz = std::cos(a) * side;
      // Heading angle increasing means turning toward +x from -z, the rider's right.
      q.curvature = -side / p.radius;
      q.segment = p.index;
      q.width = c[p.index].width;
      q.bank = c[p.index].bank * side;
    }
    course->loop.push_back(q);
  }

  course->straight_start.assign(n, 0);
  course->straight_length.assign(n, 0);
  float at = 0;
  for (const Piece& p : pieces) {
    if (!p.arc) {
      course->straight_start[p.index] = at;
      course->straight_length[p.index] = p.length;
    }
    at += p.length;
  }

  // The profile: features on their straights, then rounded.
  for (const CourseFeature& f : course->features) {
    float start = course->straight_start[f.segment] + f.offset;
    for (int k = 0; k < count; k++) {
      float along = course->loop[k].s - start;
      lift[k] += keys_height(f.keys, along);
    }
  }
  smooth(&lift, static_cast<int>(SMOOTH_RADIUS / COURSE_SAMPLE_STEP), true);
  for (int k = 0; k < count; k++) course->loop[k].lift = lift[k];

  // Start straight: from behind the gate pad north onto straight 0 of the loop.
  course->gate_x = design.gate_x;
  course->gate_z = design.gate_z;
  float merge_s = design.merge_s;
  course->merge_index = static_cast<int>(merge_s / COURSE_SAMPLE_STEP);
  const CourseSample& m = course->loop[course->merge_index];
  float x0 = course->gate_x, z0 = course->gate_z + 25;  // the pad reaches 25 ft behind the gate
  float length = std::hypot(m.x - x0, m.z - z0);
  float dx = (m.x - x0) / length, dz = (m.z - z0) / length;
  float gate_width = COURSE_GATE_PIECES * COURSE_GATE_SPACING + 10;
  course->start.clear();
  for (float s = 0; s <= length; s += COURSE_SAMPLE_STEP) {
    CourseSample q{};
    q.s = s;
    q.x = x0 + dx * s;
    q.z = z0 + dz * s;
    q.dx = dx;
    q.dz = dz;
    q.segment = -1;
    // Full gate width over the pad, then a funnel down to the loop's width.
    float t = smoothstep((s - 60) / (length - 120));
    q.width = gate_width + t * (m.width - gate_width);
    course->start.push_back(q);
  }

  // The finish line lies on the finish straight (the last straight).
  course->finish_s = course->straight_start[n - 1] + course->straight_length[n - 1] - design.finish_before;
}

bool course_feature_gap(const CourseFeature& feature, float* lip, float* land) {
  if (feature.kind == FEATURE_WHOOPS || feature.kind == FEATURE_RHYTHM || feature.keys.size() < 3) return false;
  const std::vector<CourseKey>& keys = feature.keys;
  // The lip: the first key the profile does not rise past (a curved face has several keys).
  size_t top = 1;
  while (top + 1 < keys.size() && keys[top + 1].height > keys[top].height) top++;
  for (size_t k = top + 1; k < keys.size(); k++) {
    if (keys[k].height >= keys[top].height) {
      *lip = keys[top].along;
      *land = keys[k].along;
      return true;
    }
  }
  // A step-down lands lower than its lip: past the drop behind the lip, the landing's top is the
  // first key of the highest stretch that follows.
  size_t k = top + 1;
  while (k < keys.size() && keys[k].height <= keys[k - 1].height) k++;
  if (k == keys.size()) return false;  // nothing rises again: no landing to reach
  size_t highest = k;
  for (size_t i = k + 1; i < keys.size(); i++)
    if (keys[i].height > keys[highest].height) highest = i;
  *lip = keys[top].along;
  *land = keys[highest].along;
  return true;
}

size_t course_index(int64_t i, size_t n, bool closed) {
  const int64_t count = int64_t(n);
  return size_t(closed ? (i % count + count) % count : std::clamp<int64_t>(i, 0, count - 1));
}

const CourseSample& course_at(const std::vector<CourseSample>& path, float s, bool closed) {
  return path[course_index(std::lround(s / COURSE_SAMPLE_STEP), path.size(), closed)];
}

float course_edge_distance(const Course& course, float x, float z) {
  float best = 1e30f;
  for (const std::vector<CourseSample>* path : {&course.loop, &course.start})
    for (const CourseSample& q : *path) best = std::min(best, std::hypot(q.x - x, q.z - z) - q.width * 0.5f);
  return best;
}
