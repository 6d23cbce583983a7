// The race session: the riders of the lineup on the start gate of the loaded track, the start
// gate pieces, the session's random generator, and the step that advances everything by one
// SIM_STEP.
#pragma once

#include <cstdint>
#include <random>

#include "common/constants.h"
#include "common/lineup.h"
#include "core/roster.h"
#include "physics/object_contact.h"
#include "race/race.h"
#include "race/timing.h"

struct AutopilotContext;

// Ticks before the start from which robots prepare for it.
constexpr int32_t START_READY_TICK = 640;
// Feet between two labels of the position log unless the console says otherwise.
constexpr float POSITION_LOG_SPACING = 10;

// Slot value of "no race slot" (the client only watches).
constexpr int NO_RACE_SLOT = SLOT_COUNT;

struct Session {
  std::mt19937 random;  // seeded by session_reset with sim_tick
  int roster_order[ROSTER_SIZE];  // shuffled roster positions
  int lineup[SLOT_COUNT];         // what each slot was asked for
  const char* personality[SLOT_COUNT];  // robots' auto-pilot personality
  char player_name[SLOT_COUNT][256];
  // Graphics of each slot's rider, as demos name them: rider, head, bike, wheels textures
  // (shared strings; null = the default).
  const char* graphics[SLOT_COUNT][4];
  bool time_trial;
  int32_t start_ready_tick;
  int erosion_rate;  // "--erode" value x 1024; -1 until a server sends one
  bool practice;     // every robot is a "tester"
  bool reload_requested;
  // Connection: offline unless the network client says otherwise.
  bool connected;
  int race_slot;  // the slot the server races this client in; NO_RACE_SLOT = only watching
  int own_slot = -1;  // the slot of this computer's player, -1 = none
  // A race the server starts: the network client sets these and server_start before the
  // reset, which takes track, start tick, erosion and its riders from them and clears the flag.
  bool server_start;
  char server_track[256];
  int32_t server_start_tick;
  int server_erosion_rate;               // -1 = not sent yet
  const RiderDescription* server_riders;  // per slot, as the server described them (or as an offline start gives them)
  double grace_seconds;     // after the start before off-pace riders are left out
  double off_pace_factor;   // times the leader's segment time
  int piece_count;
  GatePiece pieces[START_GATE_PIECE_MAX];
  int line_set;  // robot skill whose lines file the line table came from; -1 = none
  // The position log (console "log"): bit 0 leaves a label of the wheels' readings every
  // log_spacing ft a bike simulated here rides.
  int log_flags;
  float log_spacing = POSITION_LOG_SPACING;
};
extern Session session;

// u in [0, 1) and r in [0, 1) from the next number of the session generator.
double session_random_u();
double session_random_r();

// How a race starts. The usual race is three laps of a lineup: session_reset({.lineup = lineup}).
struct SessionStart {
  const int* lineup = nullptr;  // SLOT_COUNT lineup values; null = a time trial
  bool playback = false;        // play the demo set with session_set_demo (its header gives
                                // the track, the race's length and its start)
  bool record = false;          // record the race as a demo
  int32_t duration_ticks = 0;   // race length; 0 = laps alone end it
  int32_t laps = 3;
  int line_set = 1;             // robot skill whose lines file is read: 0 novice, 1 amateur, 2 expert
  // Offline: the riders of LINEUP_SERVER slots by slot, replayed from the states the caller adds
  // to the history (the game server's robots see its clients' bikes this way).
  const RiderDescription* riders = nullptr;
};

// Starts a new race (the reset's stages in order are in session.cpp). Returns false when the
// track could not be loaded; the session then has no track.
bool session_reset(const SessionStart& start);
// Frees every bike of the session.
void session_free_bikes();
// Frees the bike of one slot, which stays empty, and its race entry.
void session_free_slot(int slot);
// Writes what the robots learnt into the lines file of the line set in use and empties the
// line table (a new race, and the end of the program).
void session_remember_lines();
// The session around the race rules at this tick.
RaceContext session_race_context();
// The session around the auto pilots: the slots' bikes, the ground, the start and the generator.
AutopilotContext session_autopilot_context();
// Advances the session by one SIM_STEP.
void session_step();

// Leaving the editor: every bike is lifted off the edited ground (0.125 ft, then 0.25 ft at a
// time while a wheel's lowest point is still below the ground) and lowered by 0.125 ft.
void session_settle_bikes();

// Where the time of session steps goes, for benchmarks: seconds per stage summed since the
// profile was cleared. Nothing is timed unless enabled.
enum SessionStage {
  STAGE_REPLAY,         // replayed slots posed from their history
  STAGE_CONTACTS,       // ground, object and start gate contacts
  STAGE_BIKE_BIKE,      // bike against bike
  STAGE_WORLD_STEP,     // the physics library's step
  STAGE_POST_STEP,      // each bike's own forces after the step
  STAGE_ROBOTS,         // the auto pilots
  STAGE_GATE_PROGRESS,  // timing gates and race entrants
  STAGE_EROSION,        // ground erosion and roost
  STAGE_DEMO,           // demo recording and playback
  STAGE_OTHER,          // the rest: gate motion, race order
  STAGE_COUNT
};
struct SessionProfile {
  bool enabled;
  double seconds[STAGE_COUNT];
};
extern SessionProfile session_profile;
const char* session_stage_name(int stage);

// The off-pace rule for a rider at its current gates (connected sessions and visibility).
bool session_off_pace(int slot);
// True when the slot's bike is not to be drawn or heard (no bike, or a replayed rider the
// connection or the race leaves out).
bool session_slot_hidden(int slot);

// Recomputes the running order (and, once the race is over, the results) at the current tick.
void session_race_order_update();
