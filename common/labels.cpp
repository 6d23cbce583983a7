// Position-log labels and the logging switches.
#include "common/labels.h"

#include <cmath>
#include <cstdio>

std::vector<Label> labels;
PositionLog position_log = {0, LOG_SPACING_DEFAULT};

bool label_add(float x, float y, float z, const char* text) {
  // The cap keeps the vector within the room labels_reserve sets aside, so adding never
  // reallocates after that call.
  if (static_cast<int>(labels.size()) >= LABEL_MAX) return false;
  Label& label = labels.emplace_back();
  label.pos[0] = x, label.pos[1] = y, label.pos[2] = z;
  label.sort_key = 0;
  // snprintf cuts the text to 1023 characters and always ends it with a zero.
  snprintf(label.text, sizeof label.text, "%s", text);
  return true;
}

void labels_clear() { labels.clear(); }

float label_distance(float x, float y, float z) {
  if (labels.empty()) return 1000000;
  const float* p = labels.back().pos;
  return std::sqrt((x - p[0]) * (x - p[0]) + (y - p[1]) * (y - p[1]) + (z - p[2]) * (z - p[2]));
}

void labels_reserve() { labels.reserve(LABEL_MAX); }
