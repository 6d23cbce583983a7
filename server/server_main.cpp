// skorvan-server: hosts online races. Binds one UDP socket, reads each track of its list from the
// game's data set for the track digest and the timing gates, and runs races one after another,
// appending each race's results to its results file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/command_options.h"
#include "common/console.h"
#include "common/constants.h"
#include "common/tick.h"
#include "core/command_line.h"
#include "core/track_load.h"
#include "files/vfs.h"
#include "platform/vant.h"
#include "race/timing.h"
#include "server/results.h"
#include "server/robots.h"
#include "server/server.h"
#include "tools/sim/headless.h"

namespace {


struct Settings {
  std::string address = "127.0.0.1";
  int port = NET_DEFAULT_PORT;
  std::vector<std::string> tracks;
  int laps = 2;
  double minutes = 0;
  std::string password;
  int max_riders = 16;
  int robots = 0;
  bool positions = false;  // print the robots' frames once a second
  std::string data;
  std::vector<std::string> commands;  // "no_arcade", "erode 300", "knockout 100 200" ...
  std::string folder;  // "" = the home directory's "server/" folder
  double seconds = 0;  // 0 = until a signal
  int races = 0;       // 0 = no limit
};

Settings settings;
constexpr int ROBOT_LINE_SET = 1;  // the robots ride the "amateur" lines
volatile sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

using enum OptionKind;
using Value = const OptionValue*;

bool read_config(const char* path);

const CommandOption OPTIONS[] = {
    {"--address", {TEXT}, [](Value v) { settings.address = v->text; }, "IPv4 address to bind (0.0.0.0 = all interfaces)", 0, nullptr, "A"},
    {"--port", {INT}, [](Value v) { settings.port = v->integer; }, "UDP port (19800; 0 = any free one, printed)", OPTION_RANGE, nullptr, "N", 0, 65535},
    {"--track", {TEXT}, [](Value v) { settings.tracks.emplace_back(v->text); }, "a track of the rotation (repeat for more)", 0, nullptr, "NAME"},
    {"--laps", {INT}, [](Value v) { settings.laps = v->integer; }, "laps of each race (2)", OPTION_RANGE, nullptr, "N", 0, RACE_LAPS_MAX},
    {"--minutes", {REAL}, [](Value v) { settings.minutes = v->real; }, "race time before the last laps (0 = laps only)", OPTION_RANGE, nullptr, "M", 0, TICK_SECONDS_MAX / 60},
    {"--password", {TEXT}, [](Value v) { settings.password = v->text; }, "password the clients must prove", 0, nullptr, "PASSWORD"},
    {"--max-riders", {INT}, [](Value v) { settings.max_riders = v->integer; }, "clients at once (16, at most 64)", OPTION_RANGE, nullptr, "N", 1, SERVER_CLIENT_MAX},
    {"--robots", {INT}, [](Value v) { settings.robots = v->integer; }, "robots on the gate places the clients leave (0)", OPTION_RANGE, nullptr, "N", 0, SERVER_ROBOT_MAX},
    {"--positions", {}, [](Value) { settings.positions = true; }, "print each robot's frame at every whole second of the clock"},
    {"--command", {TEXT}, [](Value v) { settings.commands.emplace_back(v->text); }, "a command for every client on every track (repeat for more)", 0, nullptr, "TEXT"},
    {"--data", {TEXT}, [](Value v) { settings.data = v->text; }, "the game's data directory, when not found as the game finds it", 0, nullptr, "DIR"},
    {"--folder", {TEXT}, [](Value v) { settings.folder = v->text; }, "where the log, results and uploads go", 0, nullptr, "DIR"},
    {"--config", {TEXT}, [](Value v) { if (!read_config(v->text)) exit(1); }, "read options from a file, one per line", 0, nullptr, "FILE"},
    {"--seconds", {REAL}, [](Value v) { settings.seconds = v->real; }, "stop after this many seconds", OPTION_RANGE, nullptr, "S", 0, TICK_SECONDS_MAX},
    {"--races", {INT}, [](Value v) { settings.races = v->integer; }, "stop after this many races", 0, nullptr, "N"},
};

CommandLine command_line() {
  CommandLine line;
  line.options = OPTIONS;
  line.program = "skorvan-server";
  line.synopsis = "[OPTIONS]";
  line.about =
      "Hosts online races over the game's protocol, one race after another over its tracks.\n"
      "Writes its log, results.txt and uploads/ only in --folder (else the home directory's\n"
      "server/ folder, $XDG_DATA_HOME/Skorvan/server/).";
  line.joined_values = true;
  return line;
}

bool read_arguments(int count, const char* const* arguments) {
  return command_line_read(command_line(), count, arguments);
}

// A settings file: each line an option and its value as on the command line ("--laps 3" or
// "laps 3"); blank lines and lines starting with '#' are skipped.
bool read_config(const char* path) {
  // A file that names itself (or a loop of files) would never end: a few levels are enough.
  static int depth = 0;
  if (depth >= 4) {
    fprintf(stderr, "%s: settings files nested too deep\n", path);
    return false;
  }
  FILE* f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "can't read %s\n", path);
    return false;
  }
  static std::vector<std::string> kept;  // the option actions keep pointers to the values
  char line[1024];
  bool ok = true;
  while (ok && fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = 0;
    char* p = line + strspn(line, " \t");
    if (!*p || *p == '#') continue;
    char* value = p + strcspn(p, " \t");
    if (*value) *value++ = 0;
    value += strspn(value, " \t");
    kept.emplace_back(strncmp(p, "--", 2) == 0 ? p : std::string("--") + p);
    const char* arguments[2] = {kept.back().c_str(), nullptr};
    int count = 1;
    if (*value) {
      kept.emplace_back(value);
      arguments[1] = kept.back().c_str();
      count = 2;
    }
    depth++;
    ok = read_arguments(count, arguments);
    depth--;
  }
  fclose(f);
  return ok;
}

int server_socket = -1;
std::string folder;

void send_datagram(void*, const ServerAddress& to, const uint8_t* data, int length) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = to.host;
  a.sin_port = to.port;
  sendto(server_socket, data, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

void log_line(void*, const char* text) {
  vant_log("%s", text);
  fputs(text, stdout);
  fflush(stdout);
}

// The race of a track: its digest and gates, as a client loading it computes them.
bool load_race(const std::string& track, ServerRace* race) {
  server_robots_end();  // the last race's robots and track go first
  if (!track_load(track.c_str())) {
    fprintf(stderr, "can't load track '%s'\n", track.c_str());
    return false;
  }
  race->track = track;
  memcpy(race->digest, track_digest, sizeof race->digest);
  race->race_time = static_cast<int32_t>(settings.minutes * 60 * TICKS_PER_SECOND);
  race->laps = settings.laps;
  race->finish_gates = timing.present && settings.laps > 0 ? lap_end_index(settings.laps) + 1 : 0;
  race->ranges = PackRanges{track_pack_ground.track_size, track_pack_ground.ground_min,
                            track_pack_ground.ground_range, 0, 0};
  server_results_track(timing);
  track_free();
  return true;
}

bool open_socket() {
  server_socket = socket(AF_INET, SOCK_DGRAM, 0);
  if (server_socket < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(settings.port));
  if (inet_pton(AF_INET, settings.address.c_str(), &a.sin_addr) != 1) {
    fprintf(stderr, "not an IPv4 address: %s\n", settings.address.c_str());
    return false;
  }
  if (bind(server_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    fprintf(stderr, "can't bind %s:%d\n", settings.address.c_str(), settings.port);
    return false;
  }
  socklen_t length = sizeof a;
  if (getsockname(server_socket, reinterpret_cast<sockaddr*>(&a), &length) == 0) settings.port = ntohs(a.sin_port);
  fcntl(server_socket, F_SETFL, fcntl(server_socket, F_GETFL) | O_NONBLOCK);
  return true;
}

Server server;

void receive_all(double now) {
  uint8_t buffer[NET_RECEIVE_MAX + 1];
  for (;;) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(server_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) break;
    if (from.sin_family != AF_INET) continue;
    server_datagram(server, ServerAddress{from.sin_addr.s_addr, from.sin_port}, buffer, static_cast<int>(n), now);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int info = command_line_run(command_line(), argc, argv);
  if (info >= 0) return info;
  // Each option's own range is its row's; what is left are the ranges options set together.
  if ((settings.laps == 0 && settings.minutes == 0) || settings.robots > SERVER_CLIENT_MAX - settings.max_riders) {
    fprintf(stderr, "laps and minutes not both 0, and robots at most %d with the max riders\n", SERVER_CLIENT_MAX);
    return 1;
  }
  if (settings.tracks.empty()) settings.tracks.emplace_back("rabbithill");
  // The data set is found as the game finds it; --data names it instead. The robots' session
  // reads it as a headless race does; what it prints goes to the log alone.
  if (!settings.data.empty()) setenv("SK_HOME", settings.data.c_str(), 1);
  headless_prepare(settings.tracks[0].c_str());
  console_set_display_hook(nullptr);
  // The robots ride the shipped lines and write nothing: neither lines nor the results of
  // their own session, which would land in the game's home folder; the server writes its own.
  start_options.learn = false;
  start_options.no_results = true;
  if (settings.folder.empty()) {
    const char* home = vfs_search_dir(0);
    settings.folder = std::string(home ? home : "./") + "server";
  }
  folder = settings.folder;
  const std::string uploads = folder + "/uploads";
  mkdir(folder.c_str(), 0777);
  mkdir(uploads.c_str(), 0777);
  vant_log("VANT_LOGFILE=%s/serverlog.txt", folder.c_str());

  ServerConfig config;
  config.max_riders = settings.max_riders;
  config.password = settings.password;
  config.upload_dir = uploads;
  config.commands = settings.commands;
  config.robots = settings.robots;
  std::random_device random;
  const uint64_t seed = (static_cast<uint64_t>(random()) << 32) ^ random() ^
                        static_cast<uint64_t>(time(nullptr));
  server_init(server, config, ServerHooks{send_datagram, log_line, nullptr}, seed);

  ServerRace race{};
  size_t next_track = 0;
  if (!load_race(settings.tracks[0], &race)) return 1;
  if (!open_socket()) return 1;
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  printf("listening on %s:%d\n", settings.address.c_str(), settings.port);
  fflush(stdout);
  server_begin_race(server, race);
  if (settings.robots > 0 && !server_robots_race(server, ROBOT_LINE_SET)) return 1;
  server_results_begin(server);

  // The server ticks at the clients' step, 128 per second; states go out every fourth tick.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  long step = 0;
  int races = 0;
  int32_t next_race_tick = -1;  // the end delay runs until this tick; -1 = racing
  const std::string results = folder + "/results.txt";
  for (;;) {
    const double now = std::chrono::duration<double>(Clock::now() - start).count();
    if (stop_requested || (settings.seconds > 0 && now >= settings.seconds)) break;
    receive_all(now);
    const bool over = server_step(server, now);
    server_robots_step(server, settings.positions);
    // The results are written when the race ends; the next race (or the end of the run) waits
    // the end delay, so the last gate times reach every client and each classifies the race.
    if (over && next_race_tick < 0) {
      server_results_write(server, results.c_str());
      next_race_tick = server.tick + SERVER_END_DELAY;
    }
    if (next_race_tick >= 0 && server.tick - next_race_tick >= 0) {
      next_race_tick = -1;
      if (settings.races > 0 && ++races >= settings.races) break;
      next_track = (next_track + 1) % settings.tracks.size();
      if (!load_race(settings.tracks[next_track], &race)) break;
      server_begin_race(server, race);
      if (settings.robots > 0 && !server_robots_race(server, ROBOT_LINE_SET)) break;
      server_results_begin(server);
    }
    step++;
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(step * SIM_STEP)));
  }
  // Ending: the race in progress is written as it stands, and every client is told, three
  // times over as nothing answers a disconnect and one datagram may be lost.
  if (!server.race_over) server_results_write(server, results.c_str());
  for (int repeat = 0; repeat < 3; repeat++) {
    for (const ServerClient& c : server.clients) {
      if (c.state == CLIENT_FREE) continue;
      const uint8_t bye = MSG_LEAVE;
      send_datagram(nullptr, c.address, &bye, 1);
    }
  }
  log_line(nullptr, "Server stopped\n");
  close(server_socket);
  headless_finish();
  return 0;
}
