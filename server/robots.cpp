// The server's robots ride the same physics and auto pilot as the game's: a session of their own
// whose clock is the server's, so their state and gate ticks are the ticks clients race by.
#include "server/robots.h"

#include <cstdio>
#include <cstring>

#include <ode/ode.h>

#include "core/session.h"
#include "core/settings.h"
#include "common/tick.h"
#include "core/game.h"
#include "core/track_load.h"
#include "net/protocol.h"
#include "physics/bike.h"
#include "race/race.h"
#include "replay/bike_state.h"
#include "replay/history.h"

namespace {

// The racing clients' riders as the robots' session replays them, by slot, and the roster the
// session was set up with (the server's generation then) and its line set.
RiderDescription client_riders[SLOT_COUNT];
uint32_t roster_generation;
int robots_line_set;

// A client whose bike rides in the robots' session: joined, and racing in this race.
bool rides_with_robots(const ServerClient& c) {
  return c.state != CLIENT_FREE && c.state != CLIENT_GREETED && c.racing;
}

// The session's clocks on the server's: the robots start when the clients' gate drops, which
// moves on while nobody races.
void follow_clock(const Server& s) {
  sim_tick = s.tick;
  race_start_tick = s.start_tick;
  race.start_tick = s.start_tick;
  session.start_ready_tick = s.start_tick - SERVER_ROBOT_READY;
}

// The robot in slot as a client's description text gives a rider.
void describe(int slot, char* out, int room) {
  const Bike* bike = game.slot_bike[slot];
  RiderDescription d{};
  auto put = [](char* field, const char* text) { snprintf(field, RIDER_TEXT_FIELD, "%s", text ? text : ""); };
  put(d.bike, bike->info.name);
  put(d.rider_texture, session.graphics[slot][0]);
  put(d.head_texture, session.graphics[slot][1]);
  put(d.bike_texture, session.graphics[slot][2]);
  put(d.wheel_texture, session.graphics[slot][3]);
  snprintf(d.number, sizeof d.number, "%.3s", bike->number);  // race numbers are 3 digits at most
  put(d.name, session.player_name[slot]);
  net_description_text(d, out, room);
}

// A client's bike in the robots' session: its newest state goes into the history the session
// poses it from (an older or repeated one is refused there); once its client has left the race,
// the bike goes, so no robot rides round a rider nobody else sees.
void replay_client(const Server& s, int32_t slot) {
  for (const ServerClient& c : s.clients) {
    if (c.slot != slot || !rides_with_robots(c)) continue;
    if (c.has_state && c.state == CLIENT_READY) {
      PackedBikeState state;
      memcpy(state.bytes, c.bike_state, sizeof state.bytes);
      history_add(slot, state, c.state_tick);
    }
    return;
  }
  session_free_slot(slot);
}

}  // namespace

bool server_robots_race(Server& s, int line_set) {
  int lineup[SLOT_COUNT] = {};
  for (int r = 0; r < s.config.robots; r++) {
    if (s.robots[r].active) lineup[s.robots[r].slot] = LINEUP_ROBOT;
  }
  // The racing clients' bikes ride beside the robots, posed from their relayed states as a
  // client poses the others: the robots follow, pass and meet them as they do each other.
  for (const ServerClient& c : s.clients) {
    if (!rides_with_robots(c)) continue;
    net_description_parse(c.description, &client_riders[c.slot]);
    lineup[c.slot] = LINEUP_SERVER;
  }
  snprintf(settings.track, sizeof settings.track, "%s", s.race.track.c_str());
  // Seeds the session generator: each race draws its own robots, the same ones again when the
  // roster is taken anew before the gate drops.
  sim_tick = s.race_begin;
  if (!session_reset({.lineup = lineup,
                      .duration_ticks = s.race.race_time,
                      .laps = s.race.laps,
                      .line_set = line_set,
                      .riders = client_riders})) {
    return false;
  }
  roster_generation = s.generation;
  robots_line_set = line_set;
  follow_clock(s);
  for (int r = 0; r < s.config.robots; r++) {
    const int32_t slot = s.robots[r].slot;
    if (!s.robots[r].active || !game.slot_bike[slot]) continue;
    char text[SERVER_TEXT_MAX];
    describe(slot, text, sizeof text);
    server_robot_describe(s, r, text);
  }
  return true;
}

void server_robots_step(Server& s, bool print_positions) {
  if (s.config.robots == 0 || !track_current[0]) return;
  // Riders joined or changed before the gate dropped (the clients are restarted for it): the
  // robots' session takes the new roster, as each client does.
  if (s.generation != roster_generation && s.tick - s.start_tick < 0) {
    if (!server_robots_race(s, robots_line_set)) return;
  }
  for (int32_t slot = 0; slot < SERVER_CLIENT_MAX; slot++) {
    if (game.slot_bike[slot] && game.slot_kind[slot] == SLOT_REPLAY) replay_client(s, slot);
  }
  if (!server_race_running(s)) {
    follow_clock(s);
    return;
  }
  // One tick ahead of the server's clock: the tick its next step announces, so the robots'
  // states go out at the ticks they belong to, as a client's do.
  while (sim_tick - (s.tick + 1) < 0) {
    session_step();
    if (print_positions && sim_tick % TICKS_PER_SECOND == 0) {
      for (int r = 0; r < s.config.robots; r++) {
        const Bike* bike = game.slot_bike[s.robots[r].slot];
        if (!s.robots[r].active || !bike) continue;
        const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        printf("position own slot %d tick %d at %.3f %.3f %.3f\n", s.robots[r].slot, sim_tick, p[0], p[1], p[2]);
      }
    }
  }
  for (int r = 0; r < s.config.robots; r++) {
    const int32_t slot = s.robots[r].slot;
    const Bike* bike = game.slot_bike[slot];
    if (!s.robots[r].active || !bike) continue;
    PackedBikeState state;
    bike_pack(*bike, bike_pack_ranges(*bike, track_pack_ground), &state);
    server_robot_state(s, r, sim_tick, state.bytes);
    // Every gate that became final, as a client reports its own; going back for a skipped gate
    // reports the gate before it, which cuts the list there.
    const RiderTiming& timing = race_entrants[slot].timing;
    const int32_t passed = gates_passed(timing);
    int32_t gate = s.entrants[slot].gate_count;
    if (passed < gate) gate = passed - 1;
    for (gate = gate < 0 ? 0 : gate; gate < passed; gate++) server_robot_gate(s, r, gate, gate_tick(timing, gate));
  }
}

void server_robots_end() {
  session_remember_lines();
  session_free_bikes();
  track_free();
}
