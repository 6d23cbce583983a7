// The position-log labels and their farthest-first order.
#include "render/labels.h"

#include <cmath>

#include "render/depth_sort.h"

// The one set shared by the simulation, which adds labels, and the drawing code, which reads order
// and order_count.
LabelSet label_set;

void label_add(float x, float y, float z, const char* text) {
  LabelSet& s = label_set;
  // Once LABEL_MAX labels are held, new ones are dropped without notice. A null text becomes an
  // empty label.
  if (s.labels.size() >= LABEL_MAX) return;
  Label label{{x, y, z}, 0, std::string(text ? text : "")};
  if (label.text.size() > LABEL_TEXT_MAX) label.text.resize(LABEL_TEXT_MAX);
  s.labels.push_back(std::move(label));
  const size_t n = s.labels.size();
  // The sort buffers grow with each label so that labels_sort can write by index without
  // allocating. order_count is left alone until the next sort.
  s.order.resize(n);
  s.keys.resize(n);
  s.scratch_keys.resize(n);
  s.scratch_indices.resize(n);
}

void labels_clear() {
  LabelSet& s = label_set;
  s.labels.clear();
  s.order.clear();
  s.keys.clear();
  s.scratch_keys.clear();
  s.scratch_indices.clear();
  // order_count is reset too, so a draw after clearing shows no stale order.
  s.order_count = 0;
}

// Only the most recently added label is measured, not the nearest one.
float label_distance(float x, float y, float z) {
  if (label_set.labels.empty()) return LABEL_NO_DISTANCE;
  const float* p = label_set.labels.back().position;
  return std::sqrt((x - p[0]) * (x - p[0]) + (y - p[1]) * (y - p[1]) + (z - p[2]) * (z - p[2]));
}

int32_t labels_sort(const float camera[3], const float rot[9]) {
  LabelSet& s = label_set;
  // The back axis is column 2 of the row-major rotation.
  const float back[3] = {rot[2], rot[5], rot[8]};
  // The cut is the key of a point LABEL_NEAR_CUT from the camera along the back axis. A label
  // whose key is not below it is skipped.
  const int32_t cut = depth_key(back, camera, -LABEL_NEAR_CUT);
  int32_t count = 0;
  for (size_t i = 0; i < s.labels.size(); i++) {
    Label& label = s.labels[i];
    // sort_key is rewritten for every label, including the ones that are skipped.
    label.sort_key = depth_key(back, label.position);
    if (label.sort_key >= cut) continue;
    s.keys[size_t(count)] = label.sort_key;
    s.order[size_t(count)] = static_cast<int32_t>(i);
    count++;
  }
  // Only the first count entries are sorted, using scratch buffers that label_add already sized.
  depth_sort(s.keys.data(), s.order.data(), s.scratch_keys.data(), s.scratch_indices.data(), count);
  s.order_count = count;
  return count;
}

int label_lines(const char* text) {
  int n = 1;
  // The loop counts line breaks, so "" gives 1 and "a\nb\n" gives 3.
  for (const char* c = text; *c; c++) n += *c == '\n';
  return n;
}

void label_bubble(float w, int lines, float fan[LABEL_FAN_POINTS][2]) {
  // For w = 4 and lines = 2: h = 2, the fan centre is (0, 2), and the box corners are (±2, 1) and
  // (±2, 3). The pointer runs (-1, 1), (0, 0), (1, 1), and the last point repeats (-2, 3) to close
  // the fan.
  const float n = float(lines), h = w / 2;
  const float points[LABEL_FAN_POINTS][2] = {{0, 1 + n / 2}, {-h, n + 1}, {-h, 1},    {-1, 1},    {0, 0},
                                             {1, 1},         {h, 1},      {h, n + 1}, {-h, n + 1}};
  for (int k = 0; k < LABEL_FAN_POINTS; k++) {
    fan[k][0] = points[k][0];
    fan[k][1] = points[k][1];
  }
}
