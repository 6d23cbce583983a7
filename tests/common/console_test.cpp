// The message ring: what console_print keeps, how many lines show, and when they go.
#include "common/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test starts from an empty ring with the clock at 0 and up to five lines allowed, so the
// timings below count from 0.
class Messages : public testing::Test {
 protected:
  void SetUp() override {
    console_messages_clear();
    console_messages_update(0, 5);
  }
};

TEST_F(Messages, SixMessagesShowTheNewestFiveThenOneGoesAfterTwoSecondsAndOneEveryFive) {
  for (int i = 1; i <= 6; i++) console_printf("message %d", i);
  EXPECT_EQ(console_messages.visible, 5);
  EXPECT_STREQ(console_message_back(0), "message 6");
  EXPECT_STREQ(console_message_back(4), "message 2");
  // Each step sets the clock and expects a count. The oldest shown line goes just after 2 s, then
  // one more about every 5 s, until none are left.
  struct Step {
    double clock;
    int visible;
  } steps[] = {{1.9, 5}, {2.01, 4}, {6.9, 4}, {7.02, 3}, {12.03, 2}, {17.04, 1}, {22.05, 0}, {40, 0}};
  for (const Step& s : steps) {
    console_messages_update(s.clock, 5);
    EXPECT_EQ(console_messages.visible, s.visible) << "at " << s.clock;
  }
  // A new message shows at once and for two seconds from now.
  console_print("late");
  EXPECT_EQ(console_messages.visible, 1);
  console_messages_update(41.9, 5);
  EXPECT_EQ(console_messages.visible, 1);
  console_messages_update(42.1, 5);
  EXPECT_EQ(console_messages.visible, 0);
}

TEST_F(Messages, LinesAreCutAt255AndTheRingKeepsTheLastThousand) {
  const std::string long_text(400, 'x');
  console_print(long_text.c_str());
  // The stored line keeps only the first 255 characters.
  EXPECT_EQ(std::string(console_message_back(0)), long_text.substr(0, 255));
  console_print("ends in a line break\n");
  EXPECT_STREQ(console_message_back(0), "ends in a line break");
  // Format characters in a text are shown, never interpreted.
  console_print("%n%s%d");
  EXPECT_STREQ(console_message_back(0), "%n%s%d");
  // After 1500 more lines the oldest one kept is "500". That means the ring holds 1000 lines: 1499
  // - 999 = 500.
  for (int i = 0; i < 1500; i++) console_printf("%d", i);
  EXPECT_STREQ(console_message_back(0), "1499");
  EXPECT_STREQ(console_message_back(CONSOLE_RING_LINES - 1), "500");
  // An index outside 0 to CONSOLE_RING_LINES - 1 yields null, not a line.
  EXPECT_EQ(console_message_back(CONSOLE_RING_LINES), nullptr);
  EXPECT_EQ(console_message_back(-1), nullptr);
}

TEST_F(Messages, FewerLinesAllowedHidesTheExtraAndZeroShowsNone) {
  for (int i = 0; i < 5; i++) console_print("x");
  console_messages_update(0.5, 2);
  EXPECT_EQ(console_messages.visible, 2);
  // With zero lines allowed, a new message does not show at all.
  console_messages_update(0.6, 0);
  console_print("y");
  EXPECT_EQ(console_messages.visible, 0);
}

}  // namespace
