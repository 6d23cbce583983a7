// "--warp": races of robots run back to back through the game's step loop, each new race with
// the lineup turned by one slot and the settings' laps and minutes.
#include <gtest/gtest.h>

#include <string>

#include "common/lineup.h"
#include "common/tick.h"
#include "core/game.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/warp.h"
#include "physics/bike.h"
#include "race/race.h"
#include "tests/support/session_fixture.h"

namespace {

int no_events(void*, int*, int*, int32_t, int32_t) { return 0; }

class Warp : public SessionFixture {};

TEST_F(Warp, ThreeOneLapRacesEachStartWithTheLineupTurnedByOne) {
  settings.laps.value = 1;
  settings.minutes.value = 0;
  settings.skill.index = 2;
  // Three robots by race number in the first three slots.
  const int robots[] = {LINEUP_ROBOT_NUMBER + 80, LINEUP_ROBOT_NUMBER + 81, LINEUP_ROBOT_NUMBER + 82};
  const char* numbers[] = {"80", "81", "82"};
  for (int i = 0; i < 3; i++) game.lineup_request[i] = robots[i];
  ASSERT_TRUE(session_reset({.lineup = game.lineup_request, .laps = 1, .line_set = 2}));
  game_hooks = GameHooks{};
  game_hooks.session_step = session_step;
  game.menu_page = MENU_NONE;

  int races = 0;
  double frame_end = 0;
  int frames_in_race = 0;
  // A lap of the default track takes these robots about four minutes from the gate.
  const int frame_limit = int(400 / (100 * SIM_STEP));
  while (races < 3 && frames_in_race < frame_limit) {
    game_update_view_mode();
    frame_end += 100 * SIM_STEP;
    EXPECT_EQ(game_run_steps(frame_end, 100 * SIM_STEP, EventSource{no_events, nullptr}), 100);
    frames_in_race++;
    const int32_t leader_laps = race_leader_laps();
    if (!warp_next_race()) {
      ASSERT_LT(leader_laps, 1) << "race " << races;
      continue;
    }
    races++;
    frames_in_race = 0;
    SCOPED_TRACE(races);
    EXPECT_EQ(leader_laps, 1);
    EXPECT_EQ(race.laps, 1);
    EXPECT_EQ(race.duration, 0);
    EXPECT_EQ(sim_tick, 0);
    for (int slot = 0; slot < 6; slot++) {
      const int k = slot - races;  // the robot that started the first race in slot k
      const bool robot = k >= 0 && k < 3;
      EXPECT_EQ(game.lineup_request[slot], robot ? robots[k] : 0) << slot;
      ASSERT_EQ(game.slot_bike[slot] != nullptr, robot) << slot;
      if (robot) {
        EXPECT_STREQ(game.slot_bike[slot]->number, numbers[k]) << slot;
      }
    }
  }
  EXPECT_EQ(races, 3);
}

}  // namespace
