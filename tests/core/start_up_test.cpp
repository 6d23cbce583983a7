// Start-up's tracks and the race behind the main menu: "--track" chooses the run's track and
// leaves the saved setting alone, a name that is not listed and a data set without tracks end
// the start, and the start race never ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/game.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/start_up.h"
#include "core/track_load.h"
#include "race/race.h"
#include "track/track_list.h"
#include "tests/support/session_fixture.h"

namespace {

class StartUp : public SessionFixture {
 protected:
  // The track the player saved last time, one the data set does not have.
  void SetUp() override {
    home.write("config", "track=theirs\nlaps=3\nminutes=10\n");
    SessionFixture::SetUp();
    settings_read();
    ASSERT_STREQ(settings.track, "theirs");
  }
  std::string saved_track_line() {
    std::string text;
    settings_format(&text);
    const size_t at = text.find("\ntrack=");
    return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  }
};

TEST_F(StartUp, TrackOptionChoosesTheRunsTrackAndLeavesTheSavedOne) {
  struct Case {
    const char* option;
    int code;
    const char* run_track;  // as the track list spells it
    const char* message;    // start of standard error
  } cases[] = {
      {"", -1, "", ""},
      {"RabbitHill", -1, "rabbithill", ""},
      {"nosuch", 1, "", "No track named 'nosuch' (--track); the game data has: ironworks longmeadow rabbithill\n"},
  };
  for (const Case& c : cases) {
    run_track[0] = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(start_track_choose(c.option), c.code) << c.option;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.option;
    EXPECT_STREQ(run_track, c.run_track) << c.option;
    EXPECT_STREQ(track_selected(), c.run_track[0] ? c.run_track : "theirs") << c.option;
    EXPECT_EQ(saved_track_line(), "track=theirs") << c.option;
  }
  // A track picked in a menu is the player's: saved, and the run's choice gives way to it.
  ASSERT_EQ(start_track_choose("rabbithill"), -1);
  track_select("rabbithill");
  EXPECT_STREQ(track_selected(), "rabbithill");
  EXPECT_EQ(run_track[0], 0);
  EXPECT_EQ(saved_track_line(), "track=rabbithill");
}

TEST_F(StartUp, StartRaceRidesTheRunsTrackWithoutTimeLimitForAThousandLaps) {
  ASSERT_EQ(start_track_choose("rabbithill"), -1);
  ASSERT_TRUE(start_race_begin(""));
  EXPECT_STREQ(track_current, "rabbithill");
  EXPECT_EQ(race.duration, 0);
  EXPECT_EQ(race.laps, START_RACE_LAPS);
  EXPECT_EQ(race.race_laps, START_RACE_LAPS);
  EXPECT_EQ(game.slot_kind[0], SLOT_LOCAL);
  EXPECT_EQ(game.viewed_slot, 0);
  EXPECT_EQ(saved_track_line(), "track=theirs");
}

// Game data without a single track: the start ends with code 1 and says why.
TEST(StartUpWithoutTracks, EndsWithNoTracksFound) {
  TempDir home;
  set_search_dirs(home);
  testing::internal::CaptureStderr();
  EXPECT_EQ(start_track_choose(""), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No tracks found\n");
  EXPECT_EQ(track_count, 0);
  vfs_set_search_dirs(nullptr, 0);
}

}  // namespace
