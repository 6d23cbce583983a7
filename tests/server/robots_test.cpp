// The server's robots on the default track with a client joined: the client's bike rides in the
// robots' session where its relayed states put it, and goes when the client leaves.
#include "server/robots.h"

#include <ode/ode.h>

#include "physics/bike.h"
#include "replay/bike_state.h"
#include "tests/server/server_support.h"
#include "tests/support/session_fixture.h"

namespace {

struct ServerRobotsTest : SessionFixture, ServerDriver {
  void SetUp() override {
    SessionFixture::SetUp();
    start_options.learn = false;
    start_options.no_results = true;
    ServerConfig config;
    config.max_riders = 4;
    config.robots = 2;
    start(config);
    ASSERT_TRUE(server_robots_race(*s, 1));
  }
  void TearDown() override {
    server_robots_end();
    SessionFixture::TearDown();
  }
  void tick() {
    server_step(*s, now += 1.0 / 128);
    server_robots_step(*s, false);
  }
};

TEST_F(ServerRobotsTest, AClientsBikeRidesWithTheRobotsWhereItsStatesPutIt) {
  ASSERT_NE(game.slot_bike[0], nullptr);
  ASSERT_NE(game.slot_bike[1], nullptr);
  const Joined ann = join(1, "Ann");
  ASSERT_EQ(ann.slot, 2);  // the robots hold the first two gate places
  tick();  // the robots' session takes the new roster
  const Bike* bike = game.slot_bike[ann.slot];
  ASSERT_NE(bike, nullptr);
  EXPECT_EQ(game.slot_kind[ann.slot], SLOT_REPLAY);
  EXPECT_STREQ(session.player_name[ann.slot], "Ann");
  EXPECT_EQ(game.slot_kind[0], SLOT_ROBOT);

  // A state 20 ft ahead of robot 0 on the gate: the client's bike stands there at its tick.
  const dReal* robot = dBodyGetPosition(game.slot_bike[0]->bodies[BODY_FRAME]);
  const double x = robot[0] + 20, y = robot[1], z = robot[2];
  s->race.ranges = bike_pack_ranges(*bike, track_pack_ground);
  for (int i = 0; i < 8; i++) tick();
  from(ann.from, state_at(ann, s->tick + 1, x, y, z));
  for (int i = 0; i < 4; i++) tick();
  const dReal* p = dBodyGetPosition(game.slot_bike[ann.slot]->bodies[BODY_FRAME]);
  EXPECT_NEAR(p[0], x, 0.01);
  EXPECT_NEAR(p[1], y, 0.01);
  EXPECT_NEAR(p[2], z, 0.01);

  from(ann.from, words(MSG_LEAVE, {uint32_t(ann.slot), ann.session}));
  tick();
  EXPECT_EQ(game.slot_bike[ann.slot], nullptr);
  EXPECT_NE(game.slot_bike[0], nullptr);
}

}  // namespace
