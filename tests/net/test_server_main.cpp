// skorvan-test-server: the loopback test server run in real time, so that headless clients
// (skorvan-sim --connect) can join a race on an installed track and their traffic can be
// measured. Listens on 127.0.0.1 only.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/command_options.h"
#include "common/constants.h"
#include "common/tick.h"
#include "core/track_load.h"
#include "files/digest.h"
#include "files/vfs.h"
#include "tests/net/test_server.h"
#include "track/track_list.h"

namespace {

TestServer server;
double seconds = 30;

using enum OptionKind;
using Value = const OptionValue*;

const CommandOption OPTIONS[] = {
    {"--track", {TEXT}, [](Value v) { server.track_name = v->text; }, "installed track to race on", 0, nullptr, "NAME"},
    {"--port", {INT}, [](Value v) { server.port = v->integer; }, "UDP port on 127.0.0.1", OPTION_RANGE, nullptr, nullptr, 1, 65535},
    {"--seconds", {REAL}, [](Value v) { seconds = v->real; }, "how long the server runs", OPTION_RANGE, nullptr, "S", 0, TICK_SECONDS_MAX},
    {"--laps", {INT}, [](Value v) { server.laps = v->integer; }, "laps of each race"},
};

// A finished upload ("namefile" received): its name, size and digest, so a run can compare them
// with the file sent.
void print_received_files(TestServer& s) {
  for (TestServerClient& c : s.clients) {
    if (c.upload_name.empty()) continue;
    Digest digest;
    digest_init(&digest);
    digest_update(&digest, c.upload.data(), c.upload.size());
    char hex[2 * DIGEST_SIZE + 1];
    digest_to_hex(digest_final(&digest), hex);
    printf("file from slot %d: \"%s\", %zu bytes, digest %s\n", c.slot, c.upload_name.c_str(), c.upload.size(), hex);
    fflush(stdout);
    c.upload.clear();
    c.upload_name.clear();
  }
}

}  // namespace

int main(int argc, char** argv) {
  server.port = 19800;
  CommandLine line;
  line.options = OPTIONS;
  line.program = "skorvan-test-server";
  line.synopsis = "[OPTIONS]";
  line.about =
      "The loopback test server, run in real time so headless clients (skorvan-sim --connect) can\n"
      "join a race on an installed track; prints each client's traffic at the end. Writes no files.";
  const int info = command_line_run(line, argc, argv);
  if (info >= 0) return info;
  if (server.port < 1 || server.port > 65535 || !(seconds > 0) || server.laps < 1) {
    fprintf(stderr, "skorvan-test-server: --port must be 1 to 65535, --seconds above 0, --laps at least 1\n");
    command_line_usage(line);
    return 1;
  }
  if (server.track_name == "testtrack") server.track_name = "rabbithill";
  // The clients compare the track's digest with the server's: take it from the installed track.
  vfs_file_list();
  track_list_scan();
  if (!track_load(server.track_name.c_str())) {
    fprintf(stderr, "can't load track '%s'\n", server.track_name.c_str());
    return 1;
  }
  memcpy(server.digest, track_digest, sizeof server.digest);
  track_free();
  if (!test_server_open(server)) {
    fprintf(stderr, "can't open 127.0.0.1:%d\n", server.port);
    return 1;
  }
  printf("listening on 127.0.0.1:%d, track %s\n", server.port, server.track_name.c_str());
  fflush(stdout);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  long step = 0;
  for (;;) {
    const double now = std::chrono::duration<double>(Clock::now() - start).count();
    if (now >= seconds) break;
    test_server_poll(server, now);
    print_received_files(server);
    // States go out every 4 ticks, as the clients send theirs.
    if (++step % 4 == 0) test_server_relay_states(server, 4);
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(step * SIM_STEP)));
  }
  for (const TestServerClient& c : server.clients) {
    if (c.datagrams == 0) continue;
    printf("client in slot %d: received %llu datagrams, %llu bytes (%.1f datagrams/s, %.0f bytes/s over %.0f s)\n",
           c.slot, (unsigned long long)c.datagrams, (unsigned long long)c.bytes, c.datagrams / seconds,
           c.bytes / seconds, seconds);
  }
  test_server_close(server);
  return 0;
}
