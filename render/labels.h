// Position-log labels: texts left at points of the world (what the wheels felt there), kept
// until cleared, and the frame's order of those in front of the camera. No GL: the simulation
// adds them and the scene draws them as speech bubbles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Longest text a label keeps; longer texts are cut.
constexpr size_t LABEL_TEXT_MAX = 1023;
// Labels kept at most: the position log adds one every few feet for as long as it runs.
constexpr size_t LABEL_MAX = 4096;
// label_distance with no label.
constexpr float LABEL_NO_DISTANCE = 1000000;
// Labels nearer the camera plane than this (ft) are not drawn.
constexpr float LABEL_NEAR_CUT = 2;

struct Label {
  float position[3];
  int32_t sort_key;  // depth key of the last ordering
  std::string text;
};

struct LabelSet {
  std::vector<Label> labels;
  // The frame's draw order (indices into labels, farthest first) and its length, with the
  // sort's buffers: all sized with the labels, so ordering allocates nothing.
  std::vector<int32_t> order;
  int32_t order_count;
  std::vector<int32_t> keys, scratch_keys, scratch_indices;
};
extern LabelSet label_set;

// Adds a label, its text cut to LABEL_TEXT_MAX; nothing once LABEL_MAX are kept.
void label_add(float x, float y, float z, const char* text);
// Empties the labels and the draw order.
void labels_clear();
// Distance from the point to the most recently added label, LABEL_NO_DISTANCE with none.
float label_distance(float x, float y, float z);
// Keys every label and orders those at least LABEL_NEAR_CUT in front of the camera plane,
// farthest first, into label_set.order. rot as the scene's camera rotation (row-major, columns
// right, up, back). Returns the number ordered.
int32_t labels_sort(const float camera[3], const float rot[9]);

// The speech bubble around a label's text, in the label's own units before its half scale: a
// box of the text's width w from height 1 up to lines + 1, with a pointer down to the label's
// point at the origin, as a triangle fan of LABEL_FAN_POINTS (x, y) points.
constexpr int LABEL_FAN_POINTS = 9;
// Lines of a text: one more than its line breaks.
int label_lines(const char* text);
void label_bubble(float w, int lines, float fan[LABEL_FAN_POINTS][2]);
