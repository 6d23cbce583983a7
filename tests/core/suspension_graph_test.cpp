// The suspension graph's record: the first sample clears the old speeds, the ring wraps after
// 1024 samples without clearing, and the regime weight of the damping.
#include <gtest/gtest.h>

#include "core/suspension_graph.h"

namespace {

GraphSample sample(float v) { return {v, 10 * v, 0.5f}; }

TEST(SuspensionGraph, FirstSampleClearsRatesThenTheRingWraps) {
  static SuspensionGraph graph;  // 24 KB: not on the stack
  // Left over from before: the first sample clears speeds and weights, not positions.
  graph.fork.position[500] = 0.7f;
  graph.fork.speed[500] = 3;
  graph.shock.weight[900] = 0.9f;
  ASSERT_EQ(graph.write_index, GRAPH_SAMPLES);
  const GraphSample first = sample(1);
  graph_record_samples(graph, &first, &first);
  EXPECT_EQ(graph.write_index, 1);
  EXPECT_EQ(graph.fork.position[0], 1);
  EXPECT_EQ(graph.fork.speed[0], 10);
  EXPECT_EQ(graph.fork.position[500], 0.7f);
  EXPECT_EQ(graph.fork.speed[500], 0);
  EXPECT_EQ(graph.shock.weight[900], 0);

  for (int n = 2; n <= GRAPH_SAMPLES; n++) {
    const GraphSample s = sample(static_cast<float>(n));
    graph_record_samples(graph, &s, &s);
  }
  EXPECT_EQ(graph.write_index, 0);
  EXPECT_EQ(graph.shock.position[GRAPH_SAMPLES - 1], GRAPH_SAMPLES);
  // Sample 1025 lands on index 0 and the rest stays.
  const GraphSample next = sample(2000);
  graph_record_samples(graph, &next, &next);
  EXPECT_EQ(graph.write_index, 1);
  EXPECT_EQ(graph.fork.position[0], 2000);
  EXPECT_EQ(graph.fork.speed[1], 20);
  EXPECT_EQ(graph.shock.weight[GRAPH_SAMPLES - 1], 0.5f);
  // Without a bike nothing is written and the index stays.
  graph_record_samples(graph, nullptr, nullptr);
  EXPECT_EQ(graph.write_index, 1);
}

// L / (L + |v| H) with the constants of the direction of motion: rebound when extending.
TEST(SuspensionGraph, RegimeWeight) {
  struct Case {
    const char* what;
    float v;
    float weight;
  } cases[] = {
      {"at rest all low-speed", 0, 1},
      {"extending on the rebound constants", 2, 6.0f / (6 + 2 * 3)},
      {"compressing on the compression constants", -2, 4.0f / (4 + 2 * 1)},
      {"fast compression mostly high-speed", -100, 4.0f / (4 + 100)},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(graph_weight(c.v, /*hs_comp*/ 1, /*ls_comp*/ 4, /*hs_reb*/ 3, /*ls_reb*/ 6), c.weight) << c.what;
  // Offsets that cancel the linear term, or a negative one, stay within 0..1.
  EXPECT_FLOAT_EQ(graph_weight(1, 2, 0, 2, -2), 1);
  EXPECT_FLOAT_EQ(graph_weight(1, 2, 0, 2, -1), 0);
}

}  // namespace
