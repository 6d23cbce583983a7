// Position-log labels without GL: what is kept, the distance to the last one, which are drawn
// and in what order, and the speech bubble's box.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/labels.h"

namespace {

constexpr float LOOK_FORWARD[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // looking along -z

class Labels : public testing::Test {
 protected:
  // Labels live in the shared label_set, so each test clears it afterwards; otherwise one test's
  // labels would shift the next test's counts and indices.
  void TearDown() override { labels_clear(); }
};

TEST_F(Labels, KeepTheirTextCutAndMeasureFromTheLastOne) {
  EXPECT_EQ(label_distance(1, 2, 3), LABEL_NO_DISTANCE);
  // The 2000-character text is longer than LABEL_TEXT_MAX, so it is stored cut to that length.
  label_add(0, 0, 0, std::string(2000, 'x').c_str());
  label_add(3, 0, 4, "rear:\n");
  EXPECT_EQ(label_set.labels[0].text.size(), LABEL_TEXT_MAX);
  EXPECT_EQ(label_set.labels[1].text, "rear:\n");
  EXPECT_FLOAT_EQ(label_distance(3, 0, 4), 0);
  // Distance is taken from the last label added, (3, 0, 4): from the origin that is sqrt(9 + 16) =
  // 5.
  EXPECT_FLOAT_EQ(label_distance(0, 0, 0), 5);
  labels_clear();
  EXPECT_EQ(label_distance(0, 0, 0), LABEL_NO_DISTANCE);
  EXPECT_EQ(labels_sort(LOOK_FORWARD, LOOK_FORWARD), 0);
}

// The camera at the origin looking along -z.
TEST_F(Labels, OnlyThoseTwoFeetInFrontAreOrderedFarthestFirst) {
  const float camera[3] = {0, 0, 0};
  struct Case {
    float z;
    bool drawn;
  } cases[] = {{-1.9f, false}, {-2.1f, true}, {-50, true}, {3, false}, {-10, true}};
  for (const Case& c : cases) label_add(1, 1, c.z, "x");
  ASSERT_EQ(labels_sort(camera, LOOK_FORWARD), 3);
  // Only the first order_count entries of the order array are in use.
  std::vector<int32_t> order(label_set.order.begin(), label_set.order.begin() + label_set.order_count);
  EXPECT_EQ(order, (std::vector<int32_t>{2, 4, 1}));
}

TEST_F(Labels, BubbleBoxHoldsOneLinePerLineBreakPlusOne) {
  struct Case {
    const char* text;
    int lines;
  } cases[] = {{"", 1}, {"speed=1.00", 1}, {"front:\nspeed=1.00\n", 3}, {"a\n\n\n", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int lines = label_lines(c.text);
    EXPECT_EQ(lines, c.lines);
    float fan[LABEL_FAN_POINTS][2];
    label_bubble(6, lines, fan);
    float low = 1e9f, high = -1e9f, left = 1e9f, right = -1e9f;
    for (int k = 0; k < LABEL_FAN_POINTS; k++) {
      // Points at y 0, the pointer's tip, are skipped, so low is the box's bottom edge.
      if (fan[k][1] > 0) low = std::min(low, fan[k][1]);
      high = std::max(high, fan[k][1]);
      left = std::min(left, fan[k][0]);
      right = std::max(right, fan[k][0]);
    }
    EXPECT_FLOAT_EQ(low, 1);
    // With width 6 the box spans x -3 to 3 and y 1 to lines + 1; three lines give a top at 4.
    EXPECT_FLOAT_EQ(high, float(c.lines + 1));
    EXPECT_FLOAT_EQ(left, -3);
    EXPECT_FLOAT_EQ(right, 3);
    EXPECT_FLOAT_EQ(fan[4][0], 0) << "the pointer ends at the label's point";
    EXPECT_FLOAT_EQ(fan[4][1], 0);
  }
}

}  // namespace
