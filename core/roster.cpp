// The robot roster and the riders of the lineup: the roster table, which robot rides for a
// lineup value, and each rider created and put down at its place on the start gate.
#include "core/roster.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/lineup.h"
#include "common/loading.h"
#include "core/game.h"
#include "core/session.h"
#include "core/session_replay.h"
#include "core/settings.h"
#include "core/track_load.h"
#include "files/memory.h"
#include "physics/bike.h"
#include "physics/model_names.h"
#include "physics/object_contact.h"
#include "race/race.h"
#include "race/timing.h"
#include "replay/demo.h"
#include "robots/autopilot.h"

namespace {

constexpr float GATE_ROW_SPACING = 10;  // ft between rows behind a piece

// Graphics names of the roster, kept for the life of the program.
struct RosterNames {
  std::string rider, head, bike, wheels;
};

struct Roster {
  RosterEntry entries[ROSTER_SIZE];
  RosterNames names[ROSTER_SIZE];
  Roster() {
    struct Group {
      const char* personality;
      const char* models[5];
      int counts[5];
    };
    const Group groups[4] = {
        {"rook", {"kx125", "yz125", "cr125", "rm125", nullptr}, {5, 5, 5, 5, 0}},
        {"wren", {"crf250", "kx250f", "rmz250", "yz250f", "yz250f_se(2006)"}, {5, 5, 4, 5, 1}},
        {"rook", {"crf250", "kx250f", "rmz250", "yz250f", "yz250f_se(2006)"}, {5, 5, 4, 5, 1}},
        {"finch", {"crf250", "kx250f", "yz250f", "rmz250", nullptr}, {5, 5, 5, 5, 0}},
    };
    int i = 0;
    for (const Group& group : groups) {
      for (int m = 0; m < 5; m++) {
        for (int k = 0; k < group.counts[m]; k++, i++) {
          const std::string alt = i % 2 ? "-alt2" : "-alt1";
          names[i] = {"@rider_body" + alt + ".png", "@rider_head" + alt + ".png",
                      "@" + std::string(group.models[m]) + alt + ".png", "@wheels" + alt + ".png"};
          entries[i] = {20 + i, group.personality, group.models[m], names[i].rider.c_str(),
                        names[i].head.c_str(), names[i].bike.c_str(), names[i].wheels.c_str()};
        }
      }
    }
  }
};

const Roster& roster() {
  static const Roster table;
  return table;
}

// The rider chosen for a slot: model, race number, name, graphics, robot personality and kind.
struct Rider {
  const char* model;
  const char* number;
  const char* name;
  const char* textures[4];
  const char* personality;
  SlotKind kind;
};

// Robots riding in this race, by roster position.
bool robot_used[ROSTER_SIZE];

// The next unused robot of the shuffled roster whose model contains filter (any when null).
int next_robot(const char* filter) {
  for (int pass = 0; pass < 2; pass++) {
    for (int k = 0; k < ROSTER_SIZE; k++) {
      const int position = session.roster_order[k];
      if (robot_used[position]) continue;
      if (filter && !strstr(robot_roster(position).model, filter)) continue;
      robot_used[position] = true;
      return position;
    }
    // Every matching robot rides already: they start over.
    for (int k = 0; k < ROSTER_SIZE; k++) {
      if (!filter || strstr(robot_roster(k).model, filter)) robot_used[k] = false;
    }
  }
  return -1;
}

// Who rides in a slot for its lineup value; false when the slot stays empty.
bool choose_rider(int slot, int value, Rider* rider, char number_text[16]) {
  int robot = -1;
  switch (value) {
    case LINEUP_PLAYER: {
      const BikeSetup& setup = settings.setup;
      *rider = {setup.bike, setup.number, setup.name,
                {setup.rider_texture, setup.head_texture, setup.bike_texture, setup.wheel_texture},
                nullptr, SLOT_LOCAL};
      return true;
    }
    case LINEUP_SERVER: {
      if (!session.server_riders) return false;
      // An empty graphics name means the default picture.
      auto named = [](const char* name) { return name[0] ? name : nullptr; };
      const RiderDescription& d = session.server_riders[slot];
      *rider = {bike_model_alias(d.bike), d.number, d.name,
                {named(d.rider_texture), named(d.head_texture), named(d.bike_texture), named(d.wheel_texture)},
                nullptr, SLOT_REPLAY};
      return true;
    }
    case LINEUP_ROBOT: robot = next_robot(nullptr); break;
    case LINEUP_ROBOT_125: robot = next_robot("125"); break;
    case LINEUP_ROBOT_250: robot = next_robot("250"); break;
    default:
      if (value >= LINEUP_ROBOT_NUMBER + 20 && value < LINEUP_ROBOT_NUMBER + 20 + ROSTER_SIZE)
        robot = value - LINEUP_ROBOT_NUMBER - 20;
      break;
  }
  // Demo riders (0) come with demo playback.
  if (robot < 0) return false;
  const RosterEntry& entry = robot_roster(robot);
  snprintf(number_text, 16, "%d", entry.number);
  *rider = {bike_model_alias(entry.model), number_text, "Roborider",
            {entry.rider_texture, entry.head_texture, entry.bike_texture, entry.wheels_texture},
            session.practice ? "tester" : entry.personality, SLOT_ROBOT};
  return true;
}

// The next rider of the demo being played, replayed in this slot.
bool demo_rider(int slot, Rider* rider) {
  const int index = session_next_demo_rider(slot);
  if (index < 0) return false;
  const DemoRider& r = demo_play_header()->riders[index];
  *rider = {r.model ? r.model : "", r.number, r.name ? r.name : "",
            {r.rider_graphics, r.helmet_graphics, r.bike_graphics, r.wheel_graphics}, nullptr, SLOT_REPLAY};
  return true;
}

// Creates the rider of the slot's lineup value at a gate place; the slot stays empty when there
// is nobody to load.
void load_bike(int slot, int gate_place) {
  Rider rider;
  char number_text[16];
  game.slot_kind[slot] = SLOT_REPLAY;
  const bool chosen = session.lineup[slot] == LINEUP_DEMO
                          ? demo_rider(slot, &rider)
                          : choose_rider(slot, session.lineup[slot], &rider, number_text);
  if (!chosen) return;
  const GatePlace place = session_gate_place(gate_place);
  Bike* bike = bike_create(rider.model, slot, rider.number, rider.textures[0], rider.textures[1],
                           rider.textures[2], rider.textures[3]);
  if (!bike) return;
  bike_put_down(bike, &track_terrain, place.x, place.z, place.yaw);
  game.slot_bike[slot] = bike;
  game.slot_kind[slot] = rider.kind;
  snprintf(session.player_name[slot], sizeof session.player_name[slot], "%.255s", rider.name);
  for (int i = 0; i < 4; i++) session.graphics[slot][i] = rider.textures[i] ? intern_string(rider.textures[i]) : nullptr;
  session.personality[slot] = rider.personality;
  if (rider.kind == SLOT_ROBOT) autopilot_set_personality(bike, rider.personality);
  if (rider.kind == SLOT_LOCAL) {
    race.penalty_countdown = 0;
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    race.start_position[0] = float(p[0]);
    race.start_position[1] = float(p[1]);
    race.start_position[2] = float(p[2]);
  } else if (rider.kind == SLOT_REPLAY) {
    // Posed from the history each step and moved on by the pose's velocities within it, so a
    // replayed bike crosses checkpoints on the same step as the bike that was recorded. A
    // knock-back timer left at its fresh value would only pull the bike towards its states.
    for (dBodyID body : bike->bodies) dBodySetKinematic(body);
    bike->knockback = 0;
  }
  race_entrant_add(slot, rider.kind, bike->number, bike->info.name);
}

}  // namespace

const RosterEntry& robot_roster(int position) { return roster().entries[position]; }

void roster_shuffle() {
  for (int i = 0; i < ROSTER_SIZE; i++) session.roster_order[i] = i;
  for (int j = ROSTER_SIZE - 1; j >= 1; j--) {
    const uint32_t r = session.random();
    std::swap(session.roster_order[j], session.roster_order[(r / 65536) % uint32_t(j)]);
  }
}

GatePlace session_gate_place(int place) {
  if (session.piece_count > 0) {
    const StartGatePiece& piece = timing.pieces[place % session.piece_count];
    const float row = float(place / session.piece_count);
    const float along = (row + 0.0625f) * GATE_ROW_SPACING;
    return {piece.x + std::sin(piece.angle) * along, piece.z + std::cos(piece.angle) * along, piece.angle};
  }
  const float half = track_terrain.extent / 2;
  return {half + 5.0f * float(place), half, 0};
}

void session_load_riders(bool server) {
  std::fill(robot_used, robot_used + ROSTER_SIZE, false);
  race_entrants_clear();
  // Offline each slot stands at its own place. In a race the server starts, the player stands at
  // its race slot's place (the first place when only watching) and the others fill the places in
  // slot order around it.
  const int player_place = !server ? -1 : session.race_slot != NO_RACE_SLOT ? session.race_slot : 0;
  int next_place = 0;
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    loading_progress("Loading bikes");
    int place = slot;
    if (server && slot == session.own_slot) {
      place = player_place;
    } else if (server && session.lineup[slot] != LINEUP_DEMO) {
      if (next_place == player_place) next_place++;
      place = next_place++;
    }
    load_bike(slot, place);
  }
  loading_done("Loading bikes");
}

void session_load_slot(int slot) { load_bike(slot, slot); }
