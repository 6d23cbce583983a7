// The loading screen kept alive while work runs without messages: the last text again, never
// more often than the tick interval allows.
#include "common/loading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vant.h"

namespace {

std::vector<std::string> shown;
void record(const char* text) { shown.push_back(text); }

TEST(LoadingTick, RedrawsTheLastTextAtMostOncePerInterval) {
  loading_set_display_hook(nullptr);
  loading_tick();  // nothing to draw on yet
  loading_set_display_hook(record);
  loading_message("Listing directories");
  ASSERT_EQ(shown.size(), 1u);

  const double from = vant_time_seconds();
  while (vant_time_seconds() - from < 3 * LOADING_TICK_SECONDS) {
    loading_tick();
  }
  const double elapsed = vant_time_seconds() - from;
  const size_t redraws = shown.size() - 1;
  EXPECT_GE(redraws, 1u);
  EXPECT_LE(double(redraws), elapsed / LOADING_TICK_SECONDS + 1);
  for (const std::string& text : shown) EXPECT_EQ(text, "Listing directories");
  loading_set_display_hook(nullptr);
}

}  // namespace
