// skorvan-sim: loads a track through the game's own session code, puts a lineup on the start
// gate, runs the session step as fast as it can and prints what every rider did. It records the
// race as a demo, or plays a demo back and prints the riders as the playback sees them. With
// --connect it joins a game server instead and runs the game's own step loop in real time,
// printing the connection states it went through, the riders it saw and the traffic.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <ode/ode.h>

#include "common/command_options.h"
#include "common/console.h"
#include "core/command_line.h"
#include "core/console_commands.h"
#include "core/game.h"
#include "core/net_session.h"
#include "core/session.h"
#include "core/session_replay.h"
#include "core/settings.h"
#include "common/tick.h"
#include "core/track_load.h"
#include "files/memory.h"
#include "files/vfs.h"
#include "net/net.h"
#include "physics/bike.h"
#include "physics/erosion.h"
#include "physics/lean.h"
#include "physics/roost.h"
#include "physics/world.h"
#include "race/race.h"
#include "replay/bike_state.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "tools/sim/headless.h"
#include "tools/sim/knock.h"
#include "tools/sim/race_watch.h"
#include "tools/sim/series_run.h"
#include "tools/sim/time_trial_run.h"
#include "tools/sim/touches.h"

namespace {

int line_count() {
  int count = 0;
  for (const RacingLine& line : line_table.slots) count += line.count > 0;
  return count;
}

constexpr int CONSOLE_LINES_MAX = 32;
constexpr double STALL_SECONDS = 20;   // s a gate count may stand still before a rider counts as stalled
constexpr double RACE_LAP_BOUND = 900;  // s a lap may take before a run to a race's end gives up

struct SimOptions {
  const char* track = "rabbithill";
  int robots = 1;
  bool human = false;
  int laps = 3;
  double minutes = 0;
  double seconds = 20;
  bool seconds_given = false;  // without --seconds a race of laps or minutes runs to its end
  bool jumps = false;          // report how each jump of the course was ridden
  unsigned seed = 0;
  double erode = 0;
  bool practice = false;
  bool learn = true;
  int skill = 1;  // the lines file robots race on: 0 novice, 1 amateur, 2 expert
  const char* record = nullptr;  // demo file to write
  const char* play = nullptr;    // demo file to play
  const char* connect = nullptr;  // "host[:port]"
  bool robot = false;             // online, the own rider is driven by the auto pilot
  const char* password = "";
  int trace = -1;  // slot whose robot state is printed every 0.25 s
  bool touches = false;  // print which bikes touch each other, where and why, per second
  double knock_seconds = -1;  // race time at which slot 0 is knocked sideways; < 0 none
  double knock_feet = 30;     // how far, positive to the rider's right
  bool knock_sweep = false;   // --knock-sweep given
  int sweep_moments = 0;      // knock sweep: moments through the first lap, and seeds
  int sweep_seeds = 0;
  int series = -1;  // points series to run, by its place in the series list
  bool time_trial = false;  // the auto pilot rides a time trial instead of a race
  int fake_loss = 0;  // percent of datagrams dropped on purpose, online
  bool positions = false;  // online, print own and relayed frame positions once a second
  const char* console[CONSOLE_LINES_MAX] = {};  // lines typed in the chat field
  int console_count = 0;
};

SimOptions options;

// The --console lines, as if typed in the chat field: offline after the track has loaded,
// online once connected.
void run_console_lines(const SimOptions& o) {
  for (int i = 0; i < o.console_count; i++) console_execute(o.console[i]);
}

using enum OptionKind;
using Value = const OptionValue*;

const char* const SKILLS[] = {"novice", "amateur", "expert", nullptr};

const CommandOption OPTIONS[] = {
    {"--track", {TEXT}, [](Value v) { options.track = v->text; }, "track to race on", 0, nullptr, "NAME"},
    {"--robots", {INT}, [](Value v) { options.robots = v->integer; }, "robot riders on the gate"},
    {"--human", {}, [](Value) { options.human = true; }, "a human rider too, who stands where it is placed"},
    {"--laps", {INT}, [](Value v) { options.laps = v->integer; }, "laps of the race", OPTION_RANGE, nullptr, "N", 0, RACE_LAPS_MAX},
    {"--minutes", {REAL}, [](Value v) { options.minutes = v->real; }, "race duration, 0 for laps only", OPTION_RANGE, nullptr, "M", 0, TICK_SECONDS_MAX / 60},
    {"--seconds", {REAL}, [](Value v) {
       options.seconds = v->real;
       options.seconds_given = true;
     },
     "simulated time the run stops at (default: a race's end, else 20)", OPTION_RANGE | OPTION_POSITIVE, nullptr, "S", 0,
     TICK_SECONDS_MAX},
    {"--seed", {INT}, [](Value v) { options.seed = unsigned(v->integer); }, "the session's random seed"},
    {"--erode", {REAL}, [](Value v) { options.erode = v->real; }, "ground erosion rate", 0, nullptr, "RATE"},
    {"--skill", {CHOICE}, [](Value v) { options.skill = v->integer; }, "the racing lines robots ride", 0, SKILLS},
    {"--record", {TEXT}, [](Value v) { options.record = v->text; }, "record the race as this demo", 0, nullptr, "FILE"},
    {"--play", {TEXT}, [](Value v) { options.play = v->text; }, "play this demo back", 0, nullptr, "FILE"},
    {"--connect",
     {TEXT},
     [](Value v) { options.connect = strncmp(v->text, "skorvan:", 8) == 0 ? v->text + 8 : v->text; },
     "join this game server instead", 0, nullptr, "HOST[:PORT]"},
    {"--robot", {}, [](Value) { options.robot = true; }, "online, the auto pilot rides the own bike"},
    {"--console", {TEXT},
     [](Value v) {
       if (options.console_count < CONSOLE_LINES_MAX) options.console[options.console_count++] = v->text;
     },
     "a line typed in the chat field (repeatable)", 0, nullptr, "LINE"},
    {"--fake-loss", {INT}, [](Value v) { options.fake_loss = v->integer; }, "online, drop this percent of datagrams", 0, nullptr, "PERCENT"},
    {"--positions", {}, [](Value) { options.positions = true; },
     "online, print the own frame and every relayed rider's at each whole second of the clock"},
    {"--password", {TEXT}, [](Value v) { options.password = v->text; }, "the server's password", 0, nullptr, "PASSWORD"},
    {"--trace", {INT}, [](Value v) { options.trace = v->integer; }, "print this slot's robot state every 0.25 s", 0, nullptr, "SLOT"},
    {"--touches", {}, [](Value) { options.touches = true; }, "print which bikes touch, where and why"},
    {"--jumps", {}, [](Value) { options.jumps = true; }, "print how each jump of the course was ridden"},
    {"--knock",
     {REAL, REAL},
     [](Value v) {
       options.knock_seconds = v[0].real;
       options.knock_feet = v[1].real;
     },
     "knock slot 0 this many feet sideways at this race time",
     0,
     nullptr,
     "SECONDS FEET"},
    {"--knock-sweep",
     {INT, INT, REAL},
     [](Value v) {
       options.knock_sweep = true;
       options.sweep_moments = v[0].integer;
       options.sweep_seeds = v[1].integer;
       options.knock_feet = v[2].real;
     },
     "knocks at moments through the first lap, for seeds, this many feet to both sides",
     0,
     nullptr,
     "MOMENTS SEEDS FEET"},
    {"--series", {INT}, [](Value v) { options.series = v->integer; }, "run this points series"},
    {"--time-trial", {}, [](Value) { options.time_trial = true; },
     "the auto pilot rides a time trial: the run-up, then --laps laps"},
    {"--practice", {}, [](Value) { options.practice = true; }, "every robot rides the \"tester\" personality"},
    {"--learn", {}, [](Value) { options.learn = true; }, "robots update their racing lines"},
    {"--nolearn", {}, [](Value) { options.learn = false; }, "robots keep their racing lines as they are"},
    {"--debug", {}, [](Value) { debug_level = 1; }, "extra log lines"},
};

// The command line read into the options: -1 to go on, else the exit code.
int parse(int argc, char** argv) {
  CommandLine line;
  line.options = OPTIONS;
  line.program = "skorvan-sim";
  line.synopsis = "[OPTIONS]";
  line.about =
      "Runs races without a window and prints each rider's laps and results: robots from the gate\n"
      "(--robots, --laps, --minutes), a demo played back (--play), a points series (--series N), knock\n"
      "tests (--knock, --knock-sweep), a time trial (--time-trial), or a client of a game server\n"
      "(--connect HOST[:PORT]). A time trial keeps its laps as the game does: TRACK/lastlap.skdemo\n"
      "and the ghost's TRACK/fastlap.skdemo in the home directory.\n"
      "With learning (the default; --nolearn turns it off) the robots' racing lines are saved as\n"
      "TRACK/lines_SKILL and the results appended to results.txt in the home directory,\n"
      "$XDG_DATA_HOME/Skorvan/ (else ~/.local/share/Skorvan/); --record writes the demo FILE.";
  const int info = command_line_run(line, argc, argv);
  if (info >= 0) return info;
  if (options.knock_sweep && (options.sweep_moments < 1 || options.sweep_seeds < 1)) {
    fprintf(stderr, "skorvan-sim: --knock-sweep needs at least one moment and one seed\n");
    command_line_usage(line);
    return 1;
  }
  if ((options.record && options.play) || (options.time_trial && (options.record || options.play))) {
    fprintf(stderr, "skorvan-sim: --record, --play and --time-trial do not go together\n");
    command_line_usage(line);
    return 1;
  }
  if (options.fake_loss < 0 || options.fake_loss > 100) {
    fprintf(stderr, "skorvan-sim: --fake-loss must be 0 to 100\n");
    command_line_usage(line);
    return 1;
  }
  const int riders = options.robots + (options.human ? 1 : 0);
  if (options.robots < 0 || riders < 1 || riders > SLOT_COUNT) {
    fprintf(stderr, "skorvan-sim: riders must be 1 to %d\n", SLOT_COUNT);
    command_line_usage(line);
    return 1;
  }
  return -1;
}

const char* kind_name(SlotKind kind) {
  switch (kind) {
    case SLOT_LOCAL: return "human";
    case SLOT_ROBOT: return "robot";
    default: return "replay";
  }
}

const char* state_name(int state) {
  switch (state) {
    case NET_CONTACTING: return "contacting";
    case NET_SENDING_INFO: return "sending client info";
    case NET_ACK_TRACK: return "acknowledging track";
    case NET_ACK_BIKES: return "acknowledging bikes";
    case NET_READY: return "ready";
    case NET_CONNECTED: return "connected";
    case NET_RESTARTING: return "restarting";
    case NET_LEAVING: return "leaving";
    default: return "?";
  }
}

int no_events(void*, int*, int*, int32_t, int32_t) { return 0; }

// --positions: where the own frame is at each whole second of the server's clock, and where each
// relayed rider's frame is in the states received for those ticks, so a script can hold what the
// others saw against where the sender was at the same tick.
int32_t positions_printed[SLOT_COUNT];

void print_positions() {
  if (!session.connected) return;
  const int own = session.own_slot;
  if (own >= 0 && game.slot_bike[own] && game.slot_kind[own] == SLOT_LOCAL && sim_tick % TICKS_PER_SECOND == 0) {
    const dReal* p = dBodyGetPosition(game.slot_bike[own]->bodies[BODY_FRAME]);
    printf("position own slot %d tick %d at %.3f %.3f %.3f\n", own, sim_tick, p[0], p[1], p[2]);
  }
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    const Bike* bike = game.slot_bike[slot];
    if (!bike || game.slot_kind[slot] != SLOT_REPLAY) continue;
    // Entries are few (HISTORY_LENGTH) and sorted by tick from the oldest after the head.
    const HistoryRing& ring = history_rings[slot];
    for (int k = 1; k <= HISTORY_LENGTH; k++) {
      const HistoryEntry& e = ring.entries[(ring.head + k) % HISTORY_LENGTH];
      if (e.tick == HISTORY_EMPTY || e.tick % TICKS_PER_SECOND != 0 || e.tick <= positions_printed[slot]) continue;
      positions_printed[slot] = e.tick;
      BikePose pose;
      packed_state_unpack(e.state, bike_pack_ranges(*bike, track_pack_ground), &pose);
      printf("position seen slot %d tick %d at %.3f %.3f %.3f\n", slot, e.tick, pose.frame_pos[0], pose.frame_pos[1],
             pose.frame_pos[2]);
    }
  }
}

// Joins the server with the player idle in its slot (or ridden by the auto pilot) and runs the game's step loop in real time
// (frame pacing follows the server's clock) for the given seconds or until the connection ends.
int run_connected(const SimOptions& o) {
  int lineup[SLOT_COUNT] = {LINEUP_PLAYER};
  if (!session_reset({.lineup = lineup, .laps = o.laps})) {
    fprintf(stderr, "can't load track '%s'\n", o.track);
    return 1;
  }
  net_client_init(net_client);
  net_session_attach(net_client);
  game_hooks.session_step = o.positions ? +[] {
    session_step();
    print_positions();
  } : session_step;
  game_hooks.net_poll = [] { net_session_poll(net_client); };
  net_session_connect(net_client, o.connect, o.password, 0, o.fake_loss);
  game.menu_page = MENU_NONE;
  const PacingClock clock = pacing_real_clock();
  const double start = clock.now(clock.context);
  frame_pacer_start(&game.pacer, start);
  int state = -1;
  bool seen[SLOT_COUNT] = {};
  double connected_at = -1;
  uint64_t sent_at_connect = 0, sent_bytes_at_connect = 0, received_at_connect = 0, received_bytes_at_connect = 0;
  int steps = 0;
  while (net_client.target[0] && clock.now(clock.context) - start < o.seconds) {
    game_update_view_mode();
    PacingInputs inputs;
    inputs.connected = game.net.connected;
    inputs.server_tick = game.net.server_tick;
    inputs.sim_tick = uint32_t(sim_tick);
    inputs.race_started = game.race_started;
    const double advance = frame_pace(&game.pacer, clock, inputs);
    steps += game_run_steps(game.pacer.frame_clock, advance, EventSource{no_events, nullptr});
    // Every race the server starts gives the player a new bike; with --robot the auto pilot
    // takes it over.
    Bike* own = session.connected && session.own_slot >= 0 ? game.slot_bike[session.own_slot] : nullptr;
    if (o.robot && own && game.slot_kind[session.own_slot] == SLOT_LOCAL && !bike_is_robot(own)) {
      autopilot_set_personality(own, "rook");
    }
    const double t = clock.now(clock.context) - start;
    if (net_client.state != state && net_client.target[0]) {
      state = net_client.state;
      printf("%8.3f s  state %d %s\n", t, state, state_name(state));
      if (state == NET_CONNECTED && connected_at < 0) {
        connected_at = t;
        run_console_lines(o);
        sent_at_connect = net_client.sent_datagrams;
        sent_bytes_at_connect = net_client.sent_bytes;
        received_at_connect = net_client.received_datagrams;
        received_bytes_at_connect = net_client.received_bytes;
      }
    }
    for (int s = 0; s < SLOT_COUNT; s++) {
      const Bike* bike = game.slot_bike[s];
      if (seen[s] || !bike || game.slot_kind[s] != SLOT_REPLAY || !session.connected) continue;
      seen[s] = true;
      printf("%8.3f s  rider in slot %d: \"%s\" number %s on %s\n", t, s, session.player_name[s], bike->number,
             bike->info.name);
    }
  }
  const double t = clock.now(clock.context) - start;
  printf("track %s, sim tick %d, server tick %d, race slot %d, %d steps in %.3f s\n", track_current, sim_tick,
         net_client.newest_server_tick, session.race_slot == NO_RACE_SLOT ? -1 : session.race_slot, steps, t);
  const Bike* own = session.own_slot >= 0 ? game.slot_bike[session.own_slot] : nullptr;
  if (own) {
    const dReal* p = dBodyGetPosition(own->bodies[BODY_FRAME]);
    printf("own rider (%s) at %.2f %.2f %.2f, %d gates passed\n", bike_is_robot(own) ? "auto pilot" : "idle", p[0],
           p[1], p[2], gates_passed(race_entrants[session.own_slot].timing));
  }
  for (int s = 0; s < SLOT_COUNT; s++) {
    const Bike* bike = game.slot_bike[s];
    if (!bike || game.slot_kind[s] != SLOT_REPLAY || !session.connected) continue;
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    printf("slot %-3d \"%s\" at %.2f %.2f %.2f, last state at tick %d\n", s, session.player_name[s], p[0], p[1], p[2],
           net_client.slot_tick[s]);
  }
  if (connected_at >= 0 && t > connected_at) {
    const double span = t - connected_at;
    printf("while connected (%.3f s): sent %.1f datagrams/s, %.0f bytes/s; received %.1f datagrams/s, %.0f bytes/s"
           " (UDP payload)\n",
           span, double(net_client.sent_datagrams - sent_at_connect) / span,
           double(net_client.sent_bytes - sent_bytes_at_connect) / span,
           double(net_client.received_datagrams - received_at_connect) / span,
           double(net_client.received_bytes - received_bytes_at_connect) / span);
  }
  net_leave(net_client);
  net_session_sync(net_client);
  mem_free(net_client.delay_queue);
  net_client.delay_queue = nullptr;
  headless_finish();
  return 0;
}

// How far erosion moved the ground from its loaded heights.
void print_ground_change(const Terrain& t) {
  float deepest = 0, highest = 0;
  long changed = 0;
  const size_t n = size_t(t.grid_size) * size_t(t.grid_size);
  for (size_t k = 0; k < n; k++) {
    const float d = t.heights[k] - t.base_heights[k];
    deepest = std::min(deepest, d);
    highest = std::max(highest, d);
    changed += d != 0;
  }
  printf("ground erosion: deepest change %.4f ft, highest change %.4f ft, %ld of %zu samples changed, %d points "
         "still queued\n",
         deepest, highest, changed, n, erode_queue.count);
}

// One line of a robot's state: where it is, how fast, where it heads and what it does.
void trace_robot(int slot) {
  const Bike* bike = game.slot_bike[slot];
  if (!bike) return;
  const AutoPilot& pilot = autopilots[slot];
  const RiderControls& c = bike->controls;
  const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  float tx = 0, tz = 0, ts = 0;
  if (pilot.path_target >= 0 && pilot.path_target < int32_t(pilot.path.size())) {
    const LinePoint& t = pilot.path[size_t(pilot.path_target)];
    tx = t.x, tz = t.z, ts = t.speed;
  }
  // The nearest other bike, horizontally: most standing still is traffic.
  int near_slot = -1;
  double near_d = 1e300;
  for (int other = 0; other < SLOT_COUNT; other++) {
    const Bike* b = game.slot_bike[other];
    if (!b || other == slot) continue;
    const dReal* q = dBodyGetPosition(b->bodies[BODY_FRAME]);
    const double d = std::hypot(q[0] - p[0], q[2] - p[2]);
    if (d < near_d) near_d = d, near_slot = other;
  }
  char near[48] = "none";  // a lone robot has no other bike
  if (near_slot >= 0)
    snprintf(near, sizeof near, "%d %.1f%s", near_slot, near_d, bike_crashed(game.slot_bike[near_slot]) ? " down" : "");
  fprintf(stderr,
          "t %7.2f pos %7.1f %6.1f %7.1f v %5.1f roll %5.2f target %4d/%-4zu (%7.1f %7.1f %5.1f) seg %d gate %d mode %d "
          "steer %5.2f thr %4.2f brk %4.2f clutch %4.2f gear %d crash %d dab %.1f rpm %.0f front %.2f%s rear %.2f%s slip %.1f "
          "near %s\n",
          sim_tick * SIM_STEP, p[0], p[1], p[2], bike_frame_speed(bike), roll_angle(bike), pilot.path_target,
          pilot.path.size(), tx, tz, ts, pilot.path_segment, race_entrants[slot].timing.gate_index, pilot.ap_mode,
          c.steer, c.throttle, c.front_brake, c.clutch, bike->gear, bike->crash_count, c.sit_dab,
          bike->engine_speed * 9.549296, bike->front.depth, bike->front.on_ground ? "g" : "o", bike->rear.depth,
          bike->rear.on_ground ? "g" : "o",
          std::hypot(bike->rear.slip_velocity[0], bike->rear.slip_velocity[1], bike->rear.slip_velocity[2]), near);
}

// A race of the options' robots from the seed; false when the track does not load.
bool start_race(const SimOptions& o, unsigned seed) {
  int lineup[SLOT_COUNT] = {};
  for (int i = 0; i < o.robots; i++) lineup[i] = LINEUP_ROBOT;
  session_set_demo(nullptr);
  session_set_record_file(nullptr);
  sim_tick = int32_t(seed);  // the session generator is seeded with the clock
  // A fresh track every time: the line table keeps when each line was last picked, and a run
  // must ride as it does in a process of its own.
  session.reload_requested = true;
  return session_reset({.lineup = lineup, .laps = o.laps, .line_set = o.skill});
}

double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Knocks the robot in slot 0 sideways at moments spread over its first lap, to both sides, for
// several seeds; each knocked ride is compared with the same seed's ride without a knock. Prints
// one line per knock and a summary: how many came back through their next two gates and
// completed the lap, and the time the knock cost them.
int run_knock_sweep(const SimOptions& o) {
  constexpr double GRACE = 200;  // s beyond the unknocked lap end before a knock counts as lost
  std::vector<double> gate_times, delays;
  int knocks = 0, back = 0, lapped = 0, crashes = 0;
  double worst_gates = 0;
  printf("seed side  knock(s) gate  two gates(s) unknocked(s)  lap delay(s) crashes\n");
  for (int seed = 1; seed <= o.sweep_seeds; seed++) {
    if (!start_race(o, unsigned(seed))) return 1;
    const int32_t start = race_start_tick;
    // The unknocked ride: when it passed each gate and ended its first lap.
    KnockWatch plain;
    plain.knock_tick = start;
    plain.feet = 0;
    const int32_t plain_limit = start + int32_t(1200 * TICKS_PER_SECOND);
    while (sim_tick < plain_limit && !knock_watch_step(plain)) session_step();
    if (plain.lap_tick < 0) {
      printf("seed %d: the unknocked robot did not complete its first lap in 1200 s\n", seed);
      continue;
    }
    const std::vector<int32_t> plain_gates = race_entrants[0].timing.gates;
    const double lap = (plain.lap_tick - start) * SIM_STEP;
    for (int k = 0; k < o.sweep_moments; k++) {
      const double at = 10 + (lap - 20) * (k + 0.5) / o.sweep_moments;
      for (int side = -1; side <= 1; side += 2) {
        if (!start_race(o, unsigned(seed))) return 1;
        KnockWatch w;
        w.knock_tick = start + int32_t(at * TICKS_PER_SECOND);
        w.feet = side * o.knock_feet;
        const int32_t limit = plain.lap_tick + int32_t(GRACE * TICKS_PER_SECOND);
        while (sim_tick < limit && !knock_watch_step(w)) session_step();
        knocks++;
        const int32_t second = w.gates_at_knock + 1;
        const int32_t plain_second =
            second < int32_t(plain_gates.size()) ? plain_gates[size_t(second)] : plain.lap_tick;
        const double plain_gates_s = (plain_second - w.knock_tick) * SIM_STEP;
        const double gates_s = w.two_gates_tick >= 0 ? (w.two_gates_tick - w.knock_tick) * SIM_STEP : -1;
        const double delay = (w.lap_tick - plain.lap_tick) * SIM_STEP;
        const int crashed = game.slot_bike[0]->crash_count - w.crashes_at_knock;
        crashes += crashed;
        if (gates_s >= 0) {
          back++;
          gate_times.push_back(gates_s);
          worst_gates = std::max(worst_gates, gates_s);
        }
        if (w.lap_tick >= 0) {
          lapped++;
          delays.push_back(delay);
        }
        char gates_text[32] = "never", delay_text[32] = "never";
        if (gates_s >= 0) snprintf(gates_text, sizeof gates_text, "%.2f", gates_s);
        if (w.lap_tick >= 0) snprintf(delay_text, sizeof delay_text, "%.2f", delay);
        printf("%-4d %-5s %8.2f %4d  %12s %13.2f  %12s %7d\n", seed, side < 0 ? "left" : "right", at,
               w.gates_at_knock, gates_text, plain_gates_s, delay_text, crashed);
        fflush(stdout);
      }
    }
  }
  double delay_sum = 0, worst_delay = 0;
  for (double d : delays) delay_sum += d, worst_delay = std::max(worst_delay, d);
  printf("knock sweep %g ft, %d knocks: back through two gates %d (median %.2f s, max %.2f s), lap completed %d "
         "(delay median %.2f s, max %.2f s, sum %.1f s), %d crashes\n",
         o.knock_feet, knocks, back, median_of(gate_times), worst_gates, lapped, median_of(delays), worst_delay,
         delay_sum, crashes);
  headless_finish();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = parse(argc, argv); code >= 0) return code;
  const SimOptions& o = options;
  headless_prepare(o.track);
  start_options.erode_rate = int(o.erode * 1024);
  start_options.practice = o.practice;
  start_options.learn = o.learn;
  session.practice = o.practice;
  if (o.connect) return run_connected(o);
  if (o.sweep_moments > 0) return run_knock_sweep(o);
  if (o.time_trial) {
    sim_tick = int32_t(o.seed);  // the session generator is seeded with the clock
    const int code = run_time_trial(o.laps, o.skill, RACE_LAP_BOUND, o.trace >= 0 && o.trace < SLOT_COUNT ? +[] {
      if (sim_tick % 32 == 0) trace_robot(options.trace);
    } : nullptr);
    if (code != 0 && !track_current[0]) fprintf(stderr, "can't load track '%s'\n", o.track);
    headless_finish();
    return code;
  }
  if (o.series >= 0) {
    const int code = run_series(o.series, o.seconds);
    headless_finish();
    return code;
  }

  // Playing a demo, every slot takes the next rider of the demo.
  int lineup[SLOT_COUNT] = {};
  int slot = 0;
  if (!o.play) {
    if (o.human) lineup[slot++] = LINEUP_PLAYER;
    for (int i = 0; i < o.robots; i++) lineup[slot++] = LINEUP_ROBOT;
  }
  session_set_demo(o.play);
  session_set_record_file(o.record);
  sim_tick = int32_t(o.seed);  // the session generator is seeded with the clock
  if (!session_reset({.lineup = lineup,
                      .playback = o.play != nullptr,
                      .record = o.record != nullptr,
                      .duration_ticks = int32_t(o.minutes * 60 * TICKS_PER_SECOND),
                      .laps = o.laps,
                      .line_set = o.skill})) {
    fprintf(stderr, "can't load track '%s'\n", track_current[0] ? track_current : o.track);
    return 1;
  }
  if (o.play && !demo_playing()) return 1;
  if (o.record && !demo_recording()) {
    fprintf(stderr, "can't write '%s'\n", o.record);
    return 1;
  }
  printf("track %s, %d pieces on the start gate, gate drops at %.3f s\n", track_current, session.piece_count,
         race_start_tick * SIM_STEP);
  run_console_lines(o);
  if (o.play) printf("playing '%s', %d riders\n", o.play, demo_play_header()->rider_count);
  if (!o.play) printf("robot skill %s, %d racing lines\n", LINE_SET_NAMES[o.skill], line_count());
  if (!o.play && o.human) printf("the human rider gets no input here: it stands where it was placed\n");

  const int32_t first_tick = sim_tick;
  int32_t steps = 0;
  KnockWatch knock;
  const auto wall_start = std::chrono::steady_clock::now();
  if (o.play) {
    // To the demo's end, and on until its last states are more than a second old.
    int64_t ended = -1;
    while (ended < 0 || sim_tick < ended + TICKS_PER_SECOND) {
      session_step();
      steps++;
      if (ended < 0 && demo_play_ended()) ended = std::max<int64_t>(sim_tick, demo_play_last_tick());
    }
  } else {
    // A race of laps or minutes runs until its results are final, within a bound that leaves a
    // rider who can no longer finish 15 minutes a lap (and the minutes) before the run gives up.
    const bool to_the_end = !o.seconds_given && (o.laps > 0 || o.minutes > 0);
    const double bound = race_start_tick * SIM_STEP + o.minutes * 60 + (o.laps + 1) * RACE_LAP_BOUND;
    const int32_t limit = int32_t(std::min<double>(to_the_end ? bound : o.seconds, TICK_SECONDS_MAX) * TICKS_PER_SECOND);
    race_watch_begin(STALL_SECONDS);
    if (o.jumps && !jumps_watch_begin(o.track)) printf("no course description of '%s': no jumps to report\n", o.track);
    if (o.touches) touches_begin();
    knock.knock_tick = race_start_tick + int32_t(o.knock_seconds * TICKS_PER_SECOND);
    knock.feet = o.knock_feet;
    for (; steps < limit && !race.results_final; steps++) {
      session_step();
      race_watch_after_step();
      if (o.knock_seconds >= 0) knock_watch_step(knock);
      if (o.trace >= 0 && o.trace < SLOT_COUNT && sim_tick % 32 == 0) trace_robot(o.trace);
      if (o.touches) touches_after_step();
    }
    if (o.touches) touches_end();
    if (to_the_end && !race.results_final) printf("the race did not end within %.0f s\n", bound);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  if (o.record) {
    session_demos_close();
    FILE* file = fopen(o.record, "rb");
    long size = -1;
    if (file && fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    if (file) fclose(file);
    if (size < 0) {
      fprintf(stderr, "can't write '%s'\n", o.record);
      return 1;
    }
    const double minutes = (sim_tick - first_tick) * SIM_STEP / 60;
    printf("recorded '%s': %ld bytes, %.0f bytes per minute\n", o.record, size, minutes > 0 ? size / minutes : 0.0);
  }

  if (knock.knocked) {
    auto since = [&](int32_t tick) { return tick >= 0 ? (tick - knock.knock_tick) * SIM_STEP : -1.0; };
    printf("knocked %g ft at %.2f s after %d gates: two more gates after %.2f s, lap completed after %.2f s "
           "(-1: never), %d crashes since\n",
           knock.feet, o.knock_seconds, knock.gates_at_knock, since(knock.two_gates_tick), since(knock.lap_tick),
           game.slot_bike[0] ? game.slot_bike[0]->crash_count - knock.crashes_at_knock : 0);
  }
  // Classification: the running order (finished riders first by the race's own rules).
  printf("pos slot kind   number bike              pers   laps finished total     crashes x         y         z"
         "         lap times (s)\n");
  std::vector<double> all_laps;
  int finished = 0;
  for (int i = 0; i < race.order_count; i++) {
    const int s = race.order[i].slot;
    const Bike* bike = game.slot_bike[s];
    if (!bike) continue;
    const RiderTiming& timing = race_entrants[s].timing;
    const int32_t gates = gates_passed(timing);
    const int32_t last = gates > 0 ? gate_tick(timing, gates - 1) : -1;
    const int32_t total = last >= 0 ? last - race.start_tick : 0;
    const int32_t laps = laps_completed(timing);
    finished += timing.finished;
    printf("%-3d %-4d %-6s %-6s %-17s %-6s %-4d %-8s %-9s %-7d", i + 1, s, kind_name(game.slot_kind[s]), bike->number,
           bike->info.name, autopilot_personality_name(autopilots[s].personality), laps, timing.finished ? "yes" : "no",
           race_time_text(total).c_str(), bike->crash_count);
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    printf(" %-9.3f %-9.3f %-9.3f", p[0], p[1], p[2]);
    for (int32_t lap = 1; lap <= laps; lap++) {
      const double t = lap_time(timing, lap, race.start_tick);
      printf(" %.2f", t);
      all_laps.push_back(t);
    }
    printf("\n");
  }
  std::sort(all_laps.begin(), all_laps.end());
  const double median = all_laps.empty() ? 0 : all_laps.size() % 2 ? all_laps[all_laps.size() / 2]
                                                 : 0.5 * (all_laps[all_laps.size() / 2 - 1] + all_laps[all_laps.size() / 2]);
  printf("classified %d of %d, median lap %.2f s over %zu laps\n", finished, race.order_count, median, all_laps.size());
  if (!o.play) {
    printf("falls:");
    for (int phase = 0; phase < FALL_PHASES; phase++)
      printf(" %s %d", fall_phase_name(FallPhase(phase)), race_watch_falls(FallPhase(phase)));
    printf("\n");
    race_watch_print_stalls(STALL_SECONDS);
    if (o.jumps) jumps_print();
  }
  if (o.erode > 0) print_ground_change(track_terrain);
  printf("roost frequency %d, %d particles in flight\n", render_params.roost_frequency, roost_pool.active_count);
  const double simulated = (sim_tick - first_tick) * SIM_STEP;
  printf("simulated %.3f s, wall %.3f s, %.1f steps per second\n", simulated, wall,
         wall > 0 ? double(steps) / wall : 0.0);
  headless_finish();
  return 0;
}
