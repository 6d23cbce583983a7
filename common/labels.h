// Position-log labels: texts pinned to places in the world ("log" switches the logging on,
// "clearlog" empties it), and the logging switches the session step reads. No GL: the scene
// drawing shows them.
#pragma once

#include <cstdint>
#include <vector>

constexpr int LABEL_TEXT_SIZE = 1024;  // at most 1023 characters; longer texts are cut
// Most labels kept; further ones are dropped, so a forgotten log cannot eat the memory.
constexpr int LABEL_MAX = 4096;

struct Label {
  float pos[3];  // ft
  int32_t sort_key;
  char text[LABEL_TEXT_SIZE];
};
// In the order they were added; they live until labels_clear, across track loads.
extern std::vector<Label> labels;

// Adds a label; false, with nothing added, when LABEL_MAX are held.
bool label_add(float x, float y, float z, const char* text);
void labels_clear();
// Distance from the point to the newest label (ft), 1000000 when there is none.
float label_distance(float x, float y, float z);
// Room for every label at once, so adding one during a race allocates nothing.
void labels_reserve();

// What the position logging does: LOG_WHEELS labels each simulated bike's wheel readouts,
// one label every `spacing` ft of travel.
constexpr unsigned LOG_WHEELS = 1;
constexpr float LOG_SPACING_DEFAULT = 10;  // ft
constexpr float LOG_SPACING_MIN = 0.5f;    // ft
constexpr float LOG_SPACING_MAX = 100000;  // ft
struct PositionLog {
  unsigned flags;
  float spacing;  // ft
};
extern PositionLog position_log;
