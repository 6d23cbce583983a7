// The race session: the reset in its stages (riders of the lineup onto the start gate of the
// loaded track) and the per-step driver of bikes, contacts, physics, timing, start gate and demos.
#include "core/session.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "core/command_line.h"
#include "common/console.h"
#include "core/game.h"
#include "core/roster.h"
#include "common/loading.h"
#include "core/session_replay.h"
#include "core/console_commands.h"
#include "core/suspension_graph.h"
#include "core/settings.h"
#include "common/tick.h"
#include "core/track_load.h"
#include "files/memory.h"
#include "physics/bike.h"
#include "physics/bike_collision.h"
#include "physics/erosion.h"
#include "physics/ground_contact.h"
#include "physics/object_contact.h"
#include "physics/rider.h"
#include "physics/roost.h"
#include "physics/setup.h"
#include "physics/world.h"
#include "platform/vant.h"
#include "race/race.h"
#include "race/series.h"
#include "replay/bike_state.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "robots/autopilot.h"
#include "render/labels.h"
#include "robots/lines.h"
#include "track/objects.h"

Session session;
SessionProfile session_profile;

const char* session_stage_name(int stage) {
  static const char* const NAMES[STAGE_COUNT] = {"replay",    "contacts", "bike_bike",      "world_step",
                                                 "post_step", "robots",   "gate_progress", "erosion",
                                                 "demo",      "other"};
  return stage >= 0 && stage < STAGE_COUNT ? NAMES[stage] : "";
}

namespace {

constexpr double GATE_TEST_SECONDS = 10;  // the gate moves and is tested this long after the start
constexpr double GATE_ACCELERATION = 32;  // angle units per s²
constexpr float GATE_SPEED_MAX = 8;
constexpr int32_t WATCH_DELAY = 127;  // ticks watchers see the race late

Bike*& slot_bike(int slot) { return game.slot_bike[slot]; }

// Lifts a settling bike never takes more of (0.25 ft each: far above any edited hill).
constexpr int SETTLE_LIFTS_MAX = 4096;

const dReal* frame_position(const Bike* bike) { return dBodyGetPosition(bike->bodies[BODY_FRAME]); }

// The statues and start gate pieces as the object contacts see them at this tick.
ObjectScene object_scene() {
  return {&track_objects, &track_terrain, session.pieces, session.piece_count, sim_tick};
}

bool gate_testing(int32_t start) {
  return start * SIM_STEP + GATE_TEST_SECONDS >= sim_tick * SIM_STEP;
}

// Bikes in a list sorted by descending frame speed; equal speeds keep slot order. An insertion
// sort: it allocates nothing, and the order changes little from one step to the next. A value
// per bike, when given, moves along with its bike.
void sort_by_speed(Bike** bikes, int count, double* carried = nullptr) {
  float speed[SLOT_COUNT];
  for (int i = 0; i < count; i++) speed[i] = bike_frame_speed(bikes[i]);
  for (int i = 1; i < count; i++) {
    Bike* bike = bikes[i];
    const float v = speed[i];
    const double value = carried ? carried[i] : 0;
    int j = i;
    for (; j > 0 && speed[j - 1] < v; j--) {
      bikes[j] = bikes[j - 1];
      speed[j] = speed[j - 1];
      if (carried) carried[j] = carried[j - 1];
    }
    bikes[j] = bike;
    speed[j] = v;
    if (carried) carried[j] = value;
  }
}

// The time since the last mark goes to a stage, when profiling.
double stage_clock = 0;
double profile_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
void stage_start() {
  if (session_profile.enabled) stage_clock = profile_now();
}
void stage_mark(SessionStage stage) {
  if (!session_profile.enabled) return;
  const double now = profile_now();
  session_profile.seconds[stage] += now - stage_clock;
  stage_clock = now;
}

Bike* step_list[SLOT_COUNT];
double step_reach[SLOT_COUNT];  // bike_reach of each listed bike: objects and bike pairs share it
int step_slot[SLOT_COUNT];      // the slot of each listed bike, before the list is sorted
Bike* candidate_list[SLOT_COUNT];

void collisions_offline() {
  int count = 0;
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    Bike* bike = slot_bike(slot);
    if (!bike) continue;
    // Contacts add joints and forces but move no body, so one reach serves the whole pass.
    step_reach[count] = bike_reach(bike);
    step_slot[count] = slot;
    step_list[count++] = bike;
    if (game.slot_kind[slot] == SLOT_REPLAY) continue;
    bike_ground_contacts(bike, &track_terrain);
    bike_object_contacts(bike, step_reach[count - 1], object_scene());
  }
  if (gate_testing(race_start_tick)) {
    for (int i = 0; i < count; i++) {
      if (game.slot_kind[step_slot[i]] == SLOT_REPLAY) bike_gate_touch(step_list[i], step_reach[i], object_scene());
    }
  }
  stage_mark(STAGE_CONTACTS);
  sort_by_speed(step_list, count, step_reach);
  bike_list_collisions(step_list, count, 0, step_reach);
  stage_mark(STAGE_BIKE_BIKE);
}

bool grace_passed() {
  return (sim_tick - race_start_tick) * SIM_STEP >= session.grace_seconds;
}

bool no_gate_yet(int slot) { return gates_passed(race_entrants[slot].timing) == 0; }

void collisions_connected() {
  // Bikes driven here stand on the ground whether or not they race.
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    if (slot_bike(slot) && game.slot_kind[slot] != SLOT_REPLAY) bike_ground_contacts(slot_bike(slot), &track_terrain);
  }
  const bool has_slot = session.race_slot != NO_RACE_SLOT;
  const int own_slot = session.own_slot;
  Bike* own = own_slot >= 0 ? slot_bike(own_slot) : nullptr;
  const bool judge = own && race.order_count > 1 && grace_passed();
  const bool own_out =
      judge && (rider_finished(own_slot) || no_gate_yet(own_slot) || session_off_pace(own_slot));
  int count = 0;
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    Bike* bike = slot_bike(slot);
    if (!bike || game.slot_kind[slot] != SLOT_REPLAY) continue;
    if (slot != own_slot && race_entrants[slot].net_state_tick <= sim_tick - TICKS_PER_SECOND) continue;
    if (judge && !own_out && (rider_finished(slot) || no_gate_yet(slot) || session_off_pace(slot))) continue;
    candidate_list[count++] = bike;
  }
  if (!has_slot && gate_testing(race_start_tick + WATCH_DELAY)) {
    for (int i = 0; i < count; i++) bike_gate_touch(candidate_list[i], bike_reach(candidate_list[i]), object_scene());
  }
  if (!own) return;
  bike_object_contacts(own, bike_reach(own), object_scene());
  stage_mark(STAGE_CONTACTS);
  if (!has_slot) return;  // watchers ride through the others
  sort_by_speed(candidate_list, count);
  for (int i = 0; i < count; i++) {
    Bike* other = candidate_list[i];
    if (bike_bike_collision(own, other, 1)) bike_knockback_start(other);
    if (other->knockback > 0.25f) {
      bike_ground_contacts(other, &track_terrain);
      bike_object_contacts(other, bike_reach(other), object_scene());
    }
  }
  stage_mark(STAGE_BIKE_BIKE);
}

void gate_motion() {
  const int32_t start = race_start_tick + (session.connected && session.race_slot == NO_RACE_SLOT ? WATCH_DELAY : 0);
  if (!gate_testing(start)) return;
  for (int k = 0; k < session.piece_count; k++) {
    GatePiece& piece = session.pieces[k];
    if (sim_tick < start) {
      piece.angle = 1;
      piece.speed = 0;
    } else if (piece.angle > 0) {
      if (piece.last_contact == sim_tick) {
        piece.speed = 0;
      } else {
        piece.speed = std::min(piece.speed + float(GATE_ACCELERATION * SIM_STEP), GATE_SPEED_MAX);
        piece.angle = std::max(piece.angle - float(SIM_STEP) * piece.speed, 0.0f);
      }
    }
    // The upright orientation turned about the piece's own x axis; a piece at rest keeps the
    // orientation it was given.
    Statue& statue = track_objects.statues[size_t(piece.statue)];
    const bool unchanged = std::memcmp(piece.shown, statue.orientation, sizeof piece.shown) == 0;
    if (piece.angle == piece.shown_angle && unchanged) continue;
    start_gate_orientation(piece.base, piece.angle, statue.orientation);
    piece.shown_angle = piece.angle;
    std::copy(statue.orientation, statue.orientation + 9, piece.shown);
  }
}

RaceContext race_context() {
  RaceContext context;
  context.sim_tick = sim_tick;
  context.connected = session.connected;
  context.has_race_slot = session.connected && session.race_slot != NO_RACE_SLOT;
  context.track_name = track_current;
  context.calendar_time = time(nullptr);
  if (start_options.no_results) context.results_file = nullptr;
  return context;
}

void timing_step(int slot, Bike* bike) {
  const dReal* wheel = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
  lines_record_step(bike);
  GateStep step = race_gate_progress(slot, float(wheel[0]), float(wheel[2]), sim_tick);
  if (step.advanced && step.counted) lines_gate_passed(bike, step.index);
  if (step.accepted) race_order_update(race_context());
}

// The start gate pieces of the loaded track's timing file, standing up.
void gate_pieces_build() {
  session.piece_count = timing.piece_count;
  for (int i = 0; i < timing.piece_count; i++) {
    GatePiece& piece = session.pieces[i];
    piece.statue = track_gate_statues[i];
    const Statue& statue = track_objects.statues[size_t(piece.statue)];
    std::copy(statue.orientation, statue.orientation + 9, piece.base);
    piece.angle = 1;
    piece.speed = 0;
    piece.last_contact = -1;
    piece.shown_angle = std::numeric_limits<float>::quiet_NaN();
  }
}

// The position log: a label of both wheels' readings at the frame of every bike simulated
// here that has ridden the logging spacing from the last label.
void log_positions() {
  if (!(session.log_flags & 1)) return;
  if (session.connected && session.race_slot == NO_RACE_SLOT) return;
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    Bike* bike = slot_bike(slot);
    if (!bike || game.slot_kind[slot] == SLOT_REPLAY) continue;
    const dReal* p = frame_position(bike);
    const float x = float(p[0]), y = float(p[1]), z = float(p[2]);
    if (!(label_distance(x, y, z) > session.log_spacing)) continue;
    WheelReading front, rear;
    float force[2];
    wheel_erode_force(&bike->front, &track_terrain, true, force, &front);
    wheel_erode_force(&bike->rear, &track_terrain, false, force, &rear);
    char front_text[256], rear_text[256], text[600];
    wheel_reading_text(front, front_text, sizeof front_text);
    wheel_reading_text(rear, rear_text, sizeof rear_text);
    snprintf(text, sizeof text, "front:\n%srear:\n%s", front_text, rear_text);
    label_add(x, y, z, text);
  }
}

}  // namespace

RaceContext session_race_context() { return race_context(); }

AutopilotContext session_autopilot_context() {
  AutopilotContext context;
  context.slot_bikes = game.slot_bike;
  context.terrain = &track_terrain;
  context.start_ready_tick = session.start_ready_tick;
  context.random_u = session_random_u;
  return context;
}

double session_random_u() { return (session.random() & 0x7fffffffu) * (1.0 / 2147483648.0); }
double session_random_r() { return (session.random() & 0xffffffu) * (1.0 / 16777216.0); }

bool session_off_pace(int slot) {
  const RiderTiming& rider = race_entrants[slot].timing;
  const int32_t n = gates_passed(rider);
  for (int32_t g = std::max(1, n - 3); g <= n; g++) {
    int32_t b = race.start_tick;
    for (int32_t i = g - 1; i >= std::max(0, g - 3); i--) {
      if (gate_tick(rider, i) >= 0) {
        b = gate_tick(rider, i);
        break;
      }
    }
    int32_t c = sim_tick;
    for (int32_t i = g; i < n; i++) {
      if (gate_tick(rider, i) >= 0) {
        c = gate_tick(rider, i);
        break;
      }
    }
    for (int k = 0; k < race.order_count; k++) {
      const RiderTiming& leader = race_entrants[race.order[k].slot].timing;
      if (gates_passed(leader) <= g) continue;
      const int32_t from = gate_tick(leader, g - 1), to = gate_tick(leader, g);
      if (from < 0 || to < 0) continue;
      if (c * SIM_STEP >= b * SIM_STEP + session.off_pace_factor * (to - from) * SIM_STEP + session.grace_seconds)
        return true;
      break;
    }
  }
  return false;
}

bool session_slot_hidden(int slot) {
  ReplayVisibility v{};
  v.slot = slot;
  v.has_bike = slot_bike(slot) != nullptr;
  v.kind = game.slot_kind[slot];
  v.viewed = slot == game.viewed_slot;
  v.sim_tick = sim_tick;
  v.connected = session.connected;
  v.has_race_slot = session.connected && session.race_slot != NO_RACE_SLOT;
  const int own = session.own_slot;
  v.own_bike = session.connected && own >= 0 && slot_bike(own) != nullptr;
  v.race_order_count = race.order_count;
  v.grace_passed = grace_passed();
  // Only online are riders who are out of the running left out; offline the rules need no more.
  if (v.own_bike) {
    v.own_finished = rider_finished(own);
    v.own_no_checkpoint = no_gate_yet(own);
    v.own_off_pace = session_off_pace(own);
  }
  if (v.has_bike && v.own_bike) {
    v.finished = rider_finished(slot);
    v.no_checkpoint = no_gate_yet(slot);
    v.off_pace = session_off_pace(slot);
  }
  return replay_hidden(v);
}

namespace {

// The slot of a bike of this session, -1 for any other bike.
int slot_of(const Bike* bike) {
  const int slot = bike ? bike->tag : -1;
  return slot >= 0 && slot < SLOT_COUNT && slot_bike(slot) == bike ? slot : -1;
}

// In a running race, a rider who has passed a gate and is level with or ahead of the leader's
// gate count.
bool leading_in_race(const Bike* bike) {
  const int slot = slot_of(bike);
  if (slot < 0 || session.time_trial || sim_tick < race_start_tick || race.results_final) return false;
  if (race.order_count == 0) return false;
  const int32_t gates = gates_passed(race_entrants[slot].timing);
  return gates >= 1 && gates >= race.order[0].gates;
}

// Index of the point of a path nearest to (x, z), horizontally.
size_t nearest_point(const LinePoint* points, size_t count, double x, double z) {
  size_t best = 0;
  double best_d2 = 1e300;
  for (size_t i = 0; i < count; i++) {
    const double dx = points[i].x - x, dz = points[i].z - z;
    if (dx * dx + dz * dz < best_d2) best_d2 = dx * dx + dz * dz, best = i;
  }
  return best;
}

// Where a fallen bike is turned to: 4 points on from the nearest point of a robot's own path, or
// of the best racing line of the stretch the rider is on; without lines the next checkpoint.
bool realign_target(const Bike* bike, float out[3]) {
  constexpr size_t POINTS_AHEAD = 4;
  const int slot = slot_of(bike);
  if (slot < 0) return false;
  const dReal* p = frame_position(bike);
  const LinePoint* path = nullptr;
  size_t count = 0;
  const AutoPilot* pilot = autopilot_of(bike);
  if (bike_is_robot(bike) && pilot && !pilot->path.empty()) {
    path = pilot->path.data();
    count = pilot->path.size();
  }
  const RiderTiming& rider = race_entrants[slot].timing;
  const int32_t next = int32_t(std::min<size_t>(rider.gates.size(), GATE_INDEX_MAX));
  if (!path && lines_row_count() > 0) {
    const int32_t row = lines_row_of(lines_counted_before(next));
    const RacingLine* best = nullptr;
    for (int i = 0; i < LINE_SLOTS; i++) {
      const RacingLine& line = lines_slot(row, i);
      if (line.count > 0 && (!best || lines_score(line) < lines_score(*best))) best = &line;
    }
    if (best) {
      path = best->points.data();
      count = std::min(size_t(best->count), best->points.size());
    }
  }
  if (path && count > 0) {
    const LinePoint& q = path[std::min(nearest_point(path, count, p[0], p[2]) + POINTS_AHEAD, count - 1)];
    out[0] = q.x, out[1] = q.y, out[2] = q.z;
    return true;
  }
  if (!timing.present) return false;
  const Checkpoint& c = timing.checkpoints[lap_checkpoint(next)];
  out[0] = c.px, out[1] = c.py, out[2] = c.pz;
  return true;
}

// The stages of session_reset, in the order it runs them. First the hooks a race runs with.
void reset_begin() {
  series_finish_event();
  loading_message("Resetting...");
  // A played demo's "erode" commands set the erosion rate; its erosion records dig the ground.
  demo_set_playback_handlers({[](int rate) { session.erosion_rate = rate; },
                              [](const uint8_t* data, uint32_t length) {
                                erode_stroke_apply(data, length, track_terrain.extent);
                              }});
  vant_log("Resetting\n");
  rider_hooks = RiderHooks{leading_in_race, realign_target};
}

// The session generator, seeded with the clock, and the roster order drawn from it.
void reset_random() {
  session.random.seed(uint32_t(sim_tick));
  roster_shuffle();
}

// What the previous race leaves: the lines the robots learnt, its demos, its bikes.
void reset_previous_race() {
  loading_message_logged("Remembering lines");
  session_remember_lines();
  loading_done("Remembering lines");

  session_demos_close();
  loading_message_logged("Cleaning up");
  session_free_bikes();
  loading_done("Cleaning up");
}

// The clocks, the start tick and the connection: from the server for a race it starts,
// otherwise the offline values. Returns whether the server starts this race.
bool reset_clocks(bool time_trial, const RiderDescription* offline_riders) {
  sim_tick = 0;
  session.start_ready_tick = START_READY_TICK;
  const bool server = session.server_start;
  session.server_start = false;
  session.connected = server;
  if (server) {
    race_start_tick = session.server_start_tick;
    session.erosion_rate = session.server_erosion_rate;
  } else {
    race_start_tick = race_start_tick_for(session_random_u());
    session.erosion_rate = start_options.erode_rate;
  }
  session.time_trial = time_trial;
  if (!server) {
    session.server_riders = offline_riders;
    session.race_slot = NO_RACE_SLOT;
    session.grace_seconds = 10;
    session.off_pace_factor = 1.5;
    history_clear_all();
  }
  return server;
}

// The demo to play, when asked for: its header names the track, the race's length and start.
// A demo is never recorded over the one being played.
void reset_playback(SessionStart& start, const char** track) {
  if (!start.playback || !session_demo_open()) return;
  const DemoHeader& header = *demo_play_header();
  if (header.track && header.track[0]) *track = header.track;
  start.duration_ticks = header.duration;
  start.laps = header.laps;
  race_start_tick = header.race_start_tick;
  if (start.record && vant_name_compare(session_demo_name(), "@demos/default.skdemo") == 0) {
    console_print("Can't record and play from same file - recording disabled");
    start.record = false;
  }
}

// Loads the track unless it is loaded already, and restores its ground as loaded. False when
// it could not be loaded: the session is then left without a track.
bool reset_track(const char* track) {
  if (vant_name_compare(track, track_current) != 0 || !track_current[0] || session.reload_requested) {
    session.reload_requested = false;
    if (!track_replace(track)) {
      demo_play_close();
      game.track_loaded = false;
      game.view_mode = VIEW_NO_TRACK;
      session.piece_count = 0;
      return false;
    }
    gate_pieces_build();
  }
  game.track_loaded = true;
  // A new race starts on the ground as loaded, before the riders are put down on it.
  erode_ground_restore(&track_terrain);
  return true;
}

// The lineup of the race (a time trial's is the player alone), with at most one player and,
// when nobody is asked for and no demo plays, one robot; the viewed slot is the player's, or the
// first one filled.
void reset_lineup(const int* lineup) {
  if (session.time_trial) {
    race.best_lap = race.last_lap = 0;
    std::fill(session.lineup, session.lineup + SLOT_COUNT, 0);
    session.lineup[0] = LINEUP_PLAYER;
    sim_tick = int32_t(300 / SIM_STEP);
  } else {
    std::copy(lineup, lineup + SLOT_COUNT, session.lineup);
  }

  int viewed = -1;
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    if (session.lineup[slot] != 0 && viewed < 0) viewed = slot;
  }
  if (viewed < 0) {
    viewed = 0;
    if (!demo_playing()) session.lineup[0] = LINEUP_ROBOT;
  }
  bool player_seen = false;
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    if (session.lineup[slot] != LINEUP_PLAYER) continue;
    if (player_seen) {
      session.lineup[slot] = 0;
    } else {
      player_seen = true;
      viewed = slot;
    }
  }
  game.viewed_slot = viewed;
  session.own_slot = player_seen ? viewed : -1;
}

// The racing lines of the line set, when the track has a line table.
void reset_lines(int line_set) {
  lines_learn = start_options.learn;
  if (line_table.present) {
    lines_load(track_current, line_set);
    session.line_set = line_set;
    loading_message_logged("Analyzing lines");
    lines_analyze();
    loading_done("Analyzing lines");
  }
}

// The riders on the start gate, and what the previous race left in the histories, the roost
// pool, the lines' race state and the caches.
void reset_riders(bool server) {
  session_load_riders(server);
  history_clear_all();
  roost_pool_reset();
  lines_reset_race();
  track_purge_stale();
}

// The race itself: its length and start, the recording, the start gate standing.
void reset_race(const SessionStart& start) {
  race_reset(start.duration_ticks, start.laps, race_start_tick);
  // The demo header names the race's length, so the recording starts once the race has it.
  if (start.record) session_record_start(session.time_trial);
  for (int k = 0; k < session.piece_count; k++) {
    session.pieces[k].angle = 1;
    session.pieces[k].speed = 0;
    session.pieces[k].last_contact = -1;
  }
  gate_motion();

  if (session.time_trial) time_trial_attempt_start();
}

// The first running order and the viewed rider, the player's setup on the player's bike.
void reset_finish() {
  const char* before = "";
  const double delay = loading_max_delay(&before);
  vant_log("Max loading delay was %f (%s)\n", delay, before ? before : "");

  session_demos_begin();
  race.results_final = false;
  race_order_update(race_context());
  if (!slot_bike(game.viewed_slot) && race.order_count > 0) game.viewed_slot = race.order[0].slot;
  dJointGroupEmpty(contact_group);
  // The player's own bike takes the player's setup; it stands still at the gate, so it applies.
  Bike* viewed_bike = slot_bike(game.viewed_slot);
  if (viewed_bike && game.slot_kind[game.viewed_slot] == SLOT_LOCAL)
    setup_apply(viewed_bike, settings.setup, vant_time_seconds());
  working_set_adjust();
}

}  // namespace

bool session_reset(const SessionStart& start_asked) {
  SessionStart start = start_asked;  // a played demo has its own length, laps and recording
  reset_begin();
  reset_random();
  reset_previous_race();
  const bool server = reset_clocks(start.lineup == nullptr, start.riders);
  const char* track = server ? session.server_track : track_selected();
  reset_playback(start, &track);
  if (!reset_track(track)) return false;
  reset_lineup(start.lineup);
  reset_lines(start.line_set);
  reset_riders(server);
  reset_race(start);
  reset_finish();
  return true;
}

void session_free_bikes() {
  vant_log("Deallocating bikes\n");
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    if (slot_bike(slot)) bike_destroy(slot_bike(slot));
    slot_bike(slot) = nullptr;
    autopilot_reset(autopilots[slot]);
    game.slot_kind[slot] = SLOT_REPLAY;
  }
  race_entrants_clear();
  race.order_count = 0;
  vant_log("Finished deallocating bikes\n");
}

namespace {

// Roost from every bike, the order turning by one each step so no bike always comes first
// when the pool runs short.
void emit_roost() {
  int slots[SLOT_COUNT];
  int count = 0;
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    if (slot_bike(slot)) slots[count++] = slot;
  }
  for (int k = 0; k < count; k++) {
    const int slot = slots[uint32_t(k + sim_tick) % uint32_t(count)];
    bike_emit_roost(slot_bike(slot), game.slot_kind[slot] != SLOT_REPLAY, &track_terrain,
                    render_params.roost_frequency, session.random);
  }
}

// The wheels of the bikes simulated here dig the ground; queued changes are applied around
// the last local rider.
void erode_ground() {
  const float* local = nullptr;
  float local_xz[2];
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    Bike* bike = slot_bike(slot);
    if (!bike || game.slot_kind[slot] == SLOT_REPLAY) continue;
    bike_erode(bike, &track_terrain);
    if (game.slot_kind[slot] == SLOT_LOCAL) {
      const dReal* p = frame_position(bike);
      local_xz[0] = float(p[0]);
      local_xz[1] = float(p[2]);
      local = local_xz;
    }
  }
  erode_queue_process(&track_terrain, local, float(session.erosion_rate) / 1024);
}

}  // namespace

void session_remember_lines() {
  if (track_current[0] && session.line_set >= 0) lines_save(track_current, session.line_set);
  lines_clear();
  session.line_set = -1;
}

void session_race_order_update() { race_order_update(race_context()); }

void session_step() {
  if (!track_current[0]) return;
  stage_start();
  const bool watching = session.connected && session.race_slot == NO_RACE_SLOT;

  // Replayed slots take their pose from the state history.
  const int32_t replay_tick = watching ? sim_tick - WATCH_DELAY : sim_tick;
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    Bike* bike = slot_bike(slot);
    if (!bike || game.slot_kind[slot] != SLOT_REPLAY) continue;
    history_apply(slot, bike, bike_pack_ranges(*bike, track_pack_ground), replay_tick);
  }
  stage_mark(STAGE_REPLAY);
  const int32_t rider_laps = session.time_trial ? session_laps_completed(0) : 0;
  const int32_t ghost_laps = session.time_trial ? session_laps_completed(1) : 0;

  if (session.connected)
    collisions_connected();
  else
    collisions_offline();
  emit_roost();
  stage_mark(STAGE_EROSION);

  physics_world_step();
  stage_mark(STAGE_WORLD_STEP);
  if (session.erosion_rate > 0) erode_ground();
  log_positions();
  stage_mark(STAGE_EROSION);

  autopilot_field_forget();  // the bodies moved: robots look at the field afresh
  const AutopilotContext robots = session_autopilot_context();
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    Bike* bike = slot_bike(slot);
    if (!bike) continue;
    const SlotKind kind = game.slot_kind[slot];
    // A local bike given a personality (a headless client's rider) rides like a robot.
    if (kind == SLOT_ROBOT || (kind == SLOT_LOCAL && bike_is_robot(bike))) {
      autopilot_step(bike, robots);
      stage_mark(STAGE_ROBOTS);
    }
    if (session.connected && kind == SLOT_REPLAY) bike_knockback_tick(bike);
    if (session.connected && kind == SLOT_LOCAL) {
      const dReal* p = frame_position(bike);
      if (race_false_start_step(float(p[0]), float(p[1]), float(p[2]), sim_tick).hold) {
        controls_set_front_brake(bike, 1);
        controls_set_rear_brake(bike, 1);
        controls_set_back_up(bike, 0);
        controls_set_clutch(bike, 0);
        controls_set_throttle(bike, 0);
        controls_set_sit_dab(bike, 1);
      }
    }
    stage_mark(STAGE_OTHER);
    bike_post_step(bike);
    stage_mark(STAGE_POST_STEP);
    if (!session.connected || kind == SLOT_LOCAL) timing_step(slot, bike);
    RaceEntrant& entrant = race_entrants[slot];
    entrant.crashed = bike_crashed(bike);
    if (kind == SLOT_REPLAY) {
      const HistoryRing& ring = history_rings[slot];
      entrant.newest_state_tick = ring.entries[ring.head].tick;
    }
    stage_mark(STAGE_GATE_PROGRESS);
  }
  roost_particles_move(&track_terrain);
  stage_mark(STAGE_EROSION);

  gate_motion();

  const int32_t before = sim_tick;
  sim_tick++;
  if (session.connected && before % 512 == 510) race_order_update(race_context());

  stage_mark(STAGE_OTHER);
  if (demo_recording()) demo_record_step(sim_tick, false);
  if (demo_playing()) demo_read_ahead(&sim_tick);
  if (session.time_trial) time_trial_step(rider_laps, ghost_laps);
  stage_mark(STAGE_DEMO);
  if (console_displays.suspension_graph) graph_record(suspension_graph, slot_bike(game.viewed_slot));
}

void session_settle_bikes() {
  if (!track_terrain.grid_size) return;
  const float first[3] = {0, 0.125f, 0}, lift[3] = {0, 0.25f, 0}, lower[3] = {0, -0.125f, 0};
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    Bike* bike = slot_bike(slot);
    if (!bike) continue;
    // A wheel buried in raised ground touches no triangle from inside, so its lowest point is
    // compared with the ground under its centre instead.
    auto below = [](const WheelState& w) {
      const dReal* p = dBodyGetPosition(w.body);
      return p[1] - (w.ring_radius + w.tread_radius) < terrain_height_at(&track_terrain, float(p[0]), float(p[2]));
    };
    auto touches = [&] { return below(bike->front) || below(bike->rear); };
    bike_translate(bike, first);
    for (int i = 0; i < SETTLE_LIFTS_MAX && touches(); i++) bike_translate(bike, lift);
    bike_translate(bike, lower);
  }
}
