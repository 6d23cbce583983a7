// skorvan-load: many light clients of a game server for a load run. Each joins as the game does
// (contact, description, track, riders, start, ready), answers what the server asks (reliable
// messages acknowledged, "version" answered, restarts followed), sends a state 32 times a second
// and drops a share of what it receives on purpose. No physics: the state is a fixed pose. Every
// report it prints how many are connected, how many lost the server, the datagrams, and, with
// --server-pid, the server's processor time per server step and its resident memory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/command_options.h"
#include "common/constants.h"
#include "common/tick.h"
#include "net/protocol.h"
#include "net/reliable.h"

namespace {

// Defaults that the option table below overwrites. stagger has no option, so it stays at 0.05 s:
// with 40 clients, the last first contact comes 39 × 0.05 = 1.95 s after the start.
struct Options {
  std::string server = "127.0.0.1:19800";
  int clients = 40;
  double seconds = 600;
  int loss = 10;          // percent of received datagrams dropped
  double report = 10;     // s between reports
  int server_pid = 0;     // 0 = no server figures
  double stagger = 0.05;  // s between two clients' first contacts
};

// Written by the option lambdas during command_line_run and only read after that.
Options options;

using enum OptionKind;
using Value = const OptionValue*;

// The upper bound of --clients. Each client holds a socket of its own.
constexpr int CLIENTS_MAX = 1000;

// Each entry writes its value straight into options. --clients is kept within 1..CLIENTS_MAX,
// --loss within 0..100, and --seconds and --report are positive, up to TICK_SECONDS_MAX.
const CommandOption OPTIONS[] = {
    {"--connect", {TEXT}, [](Value v) { options.server = v->text; }, "the server (127.0.0.1:19800)", 0, nullptr, "HOST[:PORT]"},
    {"--clients", {INT}, [](Value v) { options.clients = v->integer; }, "light clients (40)", OPTION_RANGE, nullptr, "N", 1, CLIENTS_MAX},
    {"--seconds", {REAL}, [](Value v) { options.seconds = v->real; }, "length of the run (600)", OPTION_RANGE | OPTION_POSITIVE, nullptr, "S", 0, TICK_SECONDS_MAX},
    {"--loss", {INT}, [](Value v) { options.loss = v->integer; }, "percent of received datagrams dropped (10)", OPTION_RANGE, nullptr, "PERCENT", 0, 100},
    {"--report", {REAL}, [](Value v) { options.report = v->real; }, "seconds between reports (10)", OPTION_RANGE | OPTION_POSITIVE, nullptr, "S", 0, TICK_SECONDS_MAX},
    {"--server-pid", {INT}, [](Value v) { options.server_pid = v->integer; }, "the server's process, for its processor time and memory", 0, nullptr, "PID"},
};

// The connection states of the game's client, as far as a light client goes.
enum LightState { CONTACTING, SENDING_INFO, ACK_TRACK, ACK_BIKES, READY, CONNECTED, RESTARTING };

// RESEND repeats the current state's message until the server answers it. Once CONNECTED, states
// are sent by the tick instead.
constexpr double RESEND = 1.0;           // s, periodic messages outside the connected state
constexpr double SILENCE_LOST = 5.0;     // s without a datagram before a client counts as lost
// A last_bike that says no rider message has been acknowledged since the last track.
constexpr int32_t NO_BIKE = SLOT_COUNT;

// One simulated player with its own socket. state chooses the periodic message. id stays 0 until a
// track message assigns it. reliable holds both the outgoing reliable queue and the ordering of
// incoming reliable messages.
struct LightClient {
  int number;
  int socket = -1;
  LightState state = CONTACTING;
  uint32_t nonce = 0, session = 0, id = 0;
  int32_t slot = 0;
  int32_t last_bike = NO_BIKE;
  int32_t newest_tick = 0;  // newest server tick heard
  double newest_time = 0;   // s, when it was heard
  int32_t tick = 0;         // the server tick estimate: the newest one moved on by the time since
  int32_t last_state = -1;  // tick / 4 of the last state sent
  double last_periodic = -1e9;
  double last_heard = 0;
  bool ever_connected = false;
  bool silent = false;      // counted lost until heard again
  int losses = 0;           // times it lost the server (disconnect, refusal or silence)
  ReliableChannel reliable;
};

sockaddr_in server_address{};
// Totals over all clients. Each report prints their change since the previous report, divided by
// the time between the two.
uint64_t sent_datagrams, received_datagrams, dropped_on_purpose;
// A fixed seed keeps the sequence of drop draws the same from run to run.
std::mt19937 random_generator(12345);

// The result of sendto is not checked: each call counts as one datagram sent.
void send_bytes(LightClient& c, const uint8_t* data, int length) {
  sendto(c.socket, data, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&server_address),
         sizeof server_address);
  sent_datagrams++;
}

// A client message: its type, slot and session, then 32-bit fields.
void send_words(LightClient& c, uint8_t type, std::initializer_list<uint32_t> words) {
  // One type byte and up to eight words. Slot and session take two of them, so at most six words
  // can follow. Example: MSG_BIKE_ACK with id and last_bike comes to n = 1 + 4 × 4 = 17.
  uint8_t m[1 + 4 * 8];
  m[0] = type;
  int n = 1;
  for (uint32_t w : {static_cast<uint32_t>(c.slot), c.session}) net_put32(m + n, w), n += 4;
  for (uint32_t w : words) net_put32(m + n, w), n += 4;
  send_bytes(c, m, n);
}

void send_contact(LightClient& c) {
  // Zero-filled, so the type byte is 0. The same nonce written at 13 goes into the info message at
  // 17.
  uint8_t m[CONTACT_MESSAGE_SIZE] = {};
  net_put32(m + 9, 33);
  net_put32(m + 13, c.nonce);
  send_bytes(c, m, sizeof m);
}

// Example of the text for client 7: "yz250f|||||\n17\nLoad 7", where the number 10 + 7 % 90 always
// lies in 10..99. n leaves out the terminating zero, so the zero is not sent.
void send_info(LightClient& c) {
  uint8_t m[CLIENT_INFO_HEADER + 64] = {MSG_CLIENT_INFO};
  net_put32(m + 1, static_cast<uint32_t>(c.slot));
  net_put32(m + 5, c.session);
  net_put32(m + 17, c.nonce);
  const int n = snprintf(reinterpret_cast<char*>(m + CLIENT_INFO_HEADER), 64, "yz250f|||||\n%d\nLoad %d",
                         10 + c.number % 90, c.number);
  send_bytes(c, m, CLIENT_INFO_HEADER + n);
}

// The client echoes the newest server tick it heard, beside its own estimate of the current tick,
// both taken from client_step.
void send_state(LightClient& c) {
  uint8_t m[STATE_MESSAGE_SIZE];
  m[0] = MSG_STATE;
  net_put32(m + 1, static_cast<uint32_t>(c.slot));
  net_put32(m + 5, c.session);
  net_put32(m + 9, c.id);
  net_put32(m + 13, static_cast<uint32_t>(c.newest_tick));
  net_put32(m + 17, static_cast<uint32_t>(c.tick));
  memset(m + 21, 0x40, STATE_MESSAGE_SIZE - 21);  // a fixed pose
  send_bytes(c, m, sizeof m);
}

// The periodic message of the state the client is in.
void send_periodic(LightClient& c) {
  switch (c.state) {
    case CONTACTING: send_contact(c); break;
    case SENDING_INFO: send_info(c); break;
    case ACK_TRACK: send_words(c, MSG_TRACK_ACK, {c.id}); break;
    case ACK_BIKES: send_words(c, MSG_BIKE_ACK, {c.id, static_cast<uint32_t>(c.last_bike)}); break;
    case READY: send_words(c, MSG_READY, {c.id}); break;
    case RESTARTING: send_words(c, MSG_RESTART, {c.id}); break;
    case CONNECTED: break;
  }
}

// Sends the new state's message at once and restarts the RESEND timer, so the first repeat comes a
// full RESEND later.
void enter(LightClient& c, LightState state, double now) {
  c.state = state;
  c.last_periodic = now;
  send_periodic(c);
}

// Clears the reliable channel, the id and the ticks so the next join starts fresh. Slot and
// session stay until a new hello replaces them.
void lost(LightClient& c, const char* why, double now) {
  c.losses++;
  fprintf(stderr, "client %d lost the server: %s\n", c.number, why);
  reliable_reset(c.reliable);
  c.id = 0;
  c.newest_tick = c.tick = 0;
  c.last_state = -1;
  enter(c, CONTACTING, now);
}

// Only a command beginning with "version" is answered; every other reliable message is taken and
// ignored. "%064d" of 0 writes 64 zeros, so the answer stays well within 128 bytes. It is queued
// behind a client header holding the type, slot and session.
void take_reliable(LightClient& c, const uint8_t* message, int length) {
  if (length >= 1 + 7 && message[0] == SUB_COMMAND && memcmp(message + 1, "version", 7) == 0) {
    char answer[128];
    const int n = snprintf(answer, sizeof answer, "version 0 %064d load client %d", 0, c.number);
    uint8_t prefix[CLIENT_HEADER_SIZE] = {MSG_RELIABLE};
    net_put32(prefix + 1, static_cast<uint32_t>(c.slot));
    net_put32(prefix + 5, c.session);
    reliable_queue(c.reliable, prefix, sizeof prefix, SUB_COMMAND, answer, n);
  }
}

// word reads a little-endian 32-bit value and gives 0 past the end of the message, so a short
// message reads as zeros and never past its length. ours needs word 1 to equal the id taken from
// the track.
void handle(LightClient& c, const uint8_t* m, int length, double now) {
  if (length < 1) return;
  auto word = [&](int at) { return at + 4 <= length ? le32(m + at) : 0u; };
  const bool ours = length >= 5 && word(1) == c.id;
  switch (m[0]) {
    case MSG_HELLO:
      // A hello counts only while the client is contacting. It carries the slot at byte 1 and the
      // session at byte 5.
      if (c.state != CONTACTING || length < 13) return;
      c.slot = static_cast<int32_t>(word(1));
      c.session = word(5);
      enter(c, SENDING_INFO, now);
      return;
    case MSG_TRACK:
      // Once an id is known, a track for another id is ignored. A track that is taken resets which
      // riders have been acknowledged.
      if ((c.state != SENDING_INFO && c.state != RESTARTING) || length < 37) return;
      if (c.id != 0 && word(1) != c.id) return;
      c.id = word(1);
      c.last_bike = NO_BIKE;
      enter(c, ACK_TRACK, now);
      return;
    case MSG_RIDER:
      if ((c.state != ACK_TRACK && c.state != ACK_BIKES) || !ours || length < 9) return;
      // Only a higher rider number is acknowledged. With last_bike at 3, a repeated 3 or a late 2
      // is dropped, and the periodic ACK_BIKES message keeps acknowledging 3.
      if (c.last_bike != NO_BIKE && static_cast<int32_t>(word(5)) <= c.last_bike) return;
      c.last_bike = static_cast<int32_t>(word(5));
      enter(c, ACK_BIKES, now);
      return;
    case MSG_START:
      // A start is accepted from either acknowledging state.
      if ((c.state != ACK_TRACK && c.state != ACK_BIKES) || !ours) return;
      enter(c, READY, now);
      return;
    case MSG_CLOCK:
    case MSG_STATE: {
      if ((c.state != READY && c.state != CONNECTED) || !ours || length < 13) return;
      // A state message holds a record count at byte 13 and that many records from byte 17. The
      // product is taken in 64 bits so a huge count cannot wrap. Example: a count of 2 needs a
      // length of at least 17 + 2 × STATE_RECORD_SIZE.
      if (m[0] == MSG_STATE && (length < 17 || 17 + static_cast<int64_t>(word(13)) * STATE_RECORD_SIZE > length)) return;
      const int32_t tick = static_cast<int32_t>(word(5));
      // Only a newer tick moves the base of the estimate, and the time is noted for the
      // extrapolation in client_step. The first such message in READY switches the client to
      // CONNECTED without sending anything.
      if (tick > c.newest_tick) {
        c.newest_tick = tick;
        c.newest_time = now;
      }
      c.state = CONNECTED;
      c.ever_connected = true;
      return;
    }
    case MSG_RESTART:
      // A restart must carry a larger id than the current one, so repeats of the same restart are
      // ignored.
      if ((c.state != READY && c.state != CONNECTED) || length < 5 || word(1) <= c.id) return;
      c.id = word(1);
      enter(c, RESTARTING, now);
      return;
    case MSG_LEAVE:
      lost(c, "disconnected", now);
      return;
    case MSG_REFUSAL:
      lost(c, "refused", now);
      return;
    case MSG_RELIABLE: {
      // Needs the sequence at byte 1 and at least one byte of content.
      if (length < 6 || c.state == CONTACTING) return;
      const uint32_t sequence = word(1);
      const ReliableArrival arrival = reliable_arrived(c.reliable, sequence, m + 5, length - 5);
      // A message too far ahead is dropped without acknowledgement. Anything else, duplicates
      // included, is acknowledged so the server stops resending it. Only the next message in order
      // is taken, followed by any earlier arrivals that now follow in order.
      if (arrival == RELIABLE_TOO_FAR) return;
      send_words(c, MSG_ACK, {sequence});
      if (arrival != RELIABLE_NEXT) return;
      take_reliable(c, m + 5, length - 5);
      // Static, so one buffer serves every call; the program runs on a single thread.
      static EarlyMessage early;
      while (reliable_take_early(c.reliable, &early)) take_reliable(c, early.bytes, early.length);
      return;
    }
    case MSG_ACK:
      // The server's acknowledgement of the client's own reliable messages.
      if (length >= 5) reliable_acknowledged(c.reliable, word(1));
      return;
    default:
      return;
  }
}

// One step of a client: receive (dropping the share asked for), then send what is due.
void client_step(LightClient& c, double now) {
  // The sockets are non-blocking, so the loop empties the queue and ends when recv fails for want
  // of data or for any other reason. Lengths are capped at NET_RECEIVE_MAX before handling.
  uint8_t buffer[2048];
  for (;;) {
    const ssize_t n = recv(c.socket, buffer, sizeof buffer, 0);
    if (n < 0) break;
    received_datagrams++;
    // A draw of 0..99 below the loss percentage is dropped. With loss 10 that is draws 0..9, about
    // one datagram in ten. A dropped datagram does not refresh last_heard either.
    if (static_cast<int>(random_generator() % 100) < options.loss) {
      dropped_on_purpose++;
      continue;
    }
    c.last_heard = now;
    c.silent = false;
    handle(c, buffer, static_cast<int>(n > NET_RECEIVE_MAX ? NET_RECEIVE_MAX : n), now);
  }
  // Counted once per silence, and only for clients that have connected at least once. The next
  // datagram that is not dropped clears silent.
  if (c.ever_connected && !c.silent && now - c.last_heard > SILENCE_LOST) {
    c.silent = true;
    c.losses++;
    fprintf(stderr, "client %d heard nothing for %.0f s\n", c.number, SILENCE_LOST);
  }
  // The clock runs on by real time, so states go out 32 times a second however often the steps
  // come round.
  if (c.newest_tick != 0) c.tick = c.newest_tick + static_cast<int32_t>((now - c.newest_time) * TICKS_PER_SECOND);
  // At most one due reliable message goes out per step.
  if (const ReliableMessage* r = reliable_due(c.reliable, now)) send_bytes(c, r->bytes, r->length);
  if (c.state == CONNECTED) {
    // One state per block of four ticks, with the tick rounded down to the block start. Example:
    // tick 1003 gives last_state 250 and sends tick 1000.
    if (c.tick / 4 != c.last_state) {
      c.last_state = c.tick / 4;
      c.tick = c.last_state * 4;
      send_state(c);
    }
  } else if (now - c.last_periodic >= RESEND) {
    c.last_periodic = now;
    send_periodic(c);
  }
}

bool resolve(const std::string& target) {
  std::string host = target;
  int port = NET_DEFAULT_PORT;
  const size_t colon = target.rfind(':');
  if (colon != std::string::npos) {
    char* end = nullptr;
    const long p = strtol(target.c_str() + colon + 1, &end, 10);
    if (end && !*end && p > 0 && p < 65536) {
      host = target.substr(0, colon);
      port = static_cast<int>(p);
    }
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  server_address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  server_address.sin_port = htons(static_cast<uint16_t>(port));
  freeaddrinfo(found);
  return true;
}

// The server's processor time (s) and resident memory (kB) from /proc; false when unreadable.
bool server_usage(int pid, double* cpu_seconds, long* rss_kb) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = fopen(path, "r");
  if (!f) return false;
  char text[1024];
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = 0;
  // Fields after the command name, which is in parentheses and may hold spaces.
  const char* p = strrchr(text, ')');
  unsigned long user = 0, system = 0;
  // After ") " come the state character, five signed and five unsigned fields, then utime and
  // stime, fields 14 and 15 of the stat line. They are counted in clock ticks, which
  // sysconf(_SC_CLK_TCK) turns into seconds.
  if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) return false;
  *cpu_seconds = static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  snprintf(path, sizeof path, "/proc/%d/status", pid);
  f = fopen(path, "r");
  if (!f) return false;
  *rss_kb = -1;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    if (sscanf(line, "VmRSS: %ld", rss_kb) == 1) break;
  }
  fclose(f);
  return *rss_kb >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  line.options = OPTIONS;
  line.program = "skorvan-load";
  line.synopsis = "[OPTIONS]";
  line.about =
      "Runs light clients of a game server for a load run: each joins, answers the server, sends a\n"
      "state 32 times a second and drops a share of what it receives. Prints a report every --report\n"
      "seconds and exits 1 when a client ever lost the server or is not connected at the end.\n"
      "Writes nothing.";
  line.joined_values = true;
  // A result of 0 or more ends the program with that status; a negative one goes on to the run.
  const int info = command_line_run(line, argc, argv);
  if (info >= 0) return info;
  if (!resolve(options.server)) {
    fprintf(stderr, "skorvan-load: can't resolve %s\n", options.server.c_str());
    return 1;
  }
  // Every socket is made before the loop starts. A failure ends the program before anything is
  // sent.
  std::vector<LightClient> clients(static_cast<size_t>(options.clients));
  std::random_device seed;
  for (int i = 0; i < options.clients; i++) {
    LightClient& c = clients[static_cast<size_t>(i)];
    c.number = i + 1;
    c.nonce = seed();
    c.socket = socket(AF_INET, SOCK_DGRAM, 0);
    if (c.socket < 0) {
      fprintf(stderr, "skorvan-load: can't create socket\n");
      return 1;
    }
    // Non-blocking, so recv in client_step returns at once when nothing has arrived.
    fcntl(c.socket, F_SETFL, fcntl(c.socket, F_GETFL) | O_NONBLOCK);
  }

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  // next_report advances by fixed steps, so reports stay on a fixed grid even when a step runs
  // late.
  double next_report = options.report;
  double last_cpu = 0, last_report = 0;
  uint64_t last_sent = 0, last_received = 0, last_dropped = 0;
  long rss_at_start = 0;
  // The server's processor time at the start, the base for the first report's figure.
  if (options.server_pid > 0) server_usage(options.server_pid, &last_cpu, &rss_at_start);
  long step = 0;
  for (;;) {
    const double now = std::chrono::duration<double>(Clock::now() - start).count();
    if (now >= options.seconds) break;
    for (LightClient& c : clients) {
      // Clients join one after another, as players do.
      if (now < options.stagger * (c.number - 1)) continue;
      // last_periodic still holds its initial -1e9 until the client's stagger time has passed. The
      // first contact then goes out, and the silence clock starts.
      if (c.last_periodic < -1e8) enter(c, CONTACTING, now), c.last_heard = now;
      client_step(c, now);
    }
    if (now >= next_report) {
      int connected = 0, losses = 0;
      for (const LightClient& c : clients) {
        // A client that is connected but silent is not counted as connected.
        connected += c.state == CONNECTED && !c.silent;
        losses += c.losses;
      }
      const double span = now - last_report;
      printf("%7.1f s  %d of %d connected, %d losses; sent %.0f/s, received %.0f/s (%.0f/s dropped on purpose)", now,
             connected, options.clients, losses, double(sent_datagrams - last_sent) / span,
             double(received_datagrams - last_received) / span, double(dropped_on_purpose - last_dropped) / span);
      double cpu = 0;
      long rss = 0;
      if (options.server_pid > 0 && server_usage(options.server_pid, &cpu, &rss)) {
        // Assumes the server runs TICKS_PER_SECOND steps a second. Example: 0.5 s of processor
        // time over a 10 s span is 5 % of a core.
        const double steps = span * TICKS_PER_SECOND;
        printf("; server %.1f us per step (%.1f %% of a core), resident %ld kB", (cpu - last_cpu) / steps * 1e6,
               (cpu - last_cpu) / span * 100, rss);
        last_cpu = cpu;
      }
      printf("\n");
      fflush(stdout);
      last_sent = sent_datagrams;
      last_received = received_datagrams;
      last_dropped = dropped_on_purpose;
      last_report = now;
      next_report += options.report;
    }
    step++;
    // Sleeps until an absolute time, step × SIM_STEP after the start, so a late step does not push
    // back the ones after it.
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(step * SIM_STEP)));
  }
  int connected = 0, losses = 0;
  for (LightClient& c : clients) {
    connected += c.state == CONNECTED && !c.silent;
    losses += c.losses;
    // A 9-byte leave holding the type, slot and session tells the server each client is going. The
    // socket is then closed.
    uint8_t m[9] = {MSG_LEAVE};
    net_put32(m + 1, static_cast<uint32_t>(c.slot));
    net_put32(m + 5, c.session);
    send_bytes(c, m, sizeof m);
    close(c.socket);
  }
  printf("end: %d of %d connected, %d losses, %llu datagrams sent, %llu received\n", connected, options.clients, losses,
         static_cast<unsigned long long>(sent_datagrams), static_cast<unsigned long long>(received_datagrams));
  // Exits 0 only when every client ended connected and none ever lost the server.
  return connected == options.clients && losses == 0 ? 0 : 1;
}
