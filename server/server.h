// The game server's state and its handling of datagrams: client sessions bound to source
// addresses, the joining exchange, the relay of states, gate times, chat and erosion, uploads,
// and the race that runs from one track to the next. No sockets here: datagrams come in through
// server_datagram and leave through the send hook, so tests and the fuzzer drive it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/constants.h"
#include "net/protocol.h"
#include "net/reliable.h"
#include "replay/packed_state.h"

constexpr int SERVER_PACKED_STATE = STATE_RECORD_SIZE - 8;  // the packed bike state, bytes
constexpr int SERVER_CLIENT_MAX = 64;          // table size; --max-riders may only lower it
constexpr int SERVER_ROBOT_MAX = 32;           // robots the server rides itself (--robots)
constexpr int SERVER_TEXT_MAX = NET_RECEIVE_MAX;
constexpr int SERVER_GATE_MAX = 4096;          // gate indices accepted from a client
constexpr int SERVER_OUTGOING_MAX = 512;       // unacknowledged reliable messages before a drop
constexpr double SERVER_TIMEOUT = 15.0;        // s of silence before a client is dropped
constexpr double SERVER_JOIN_TIMEOUT = 5.0;    // s for a contact that never sent its information
constexpr int SERVER_STATE_INTERVAL = 4;       // ticks between states messages (32 per second)
constexpr int SERVER_STATE_RECORDS_MAX = 21;   // 17 + 21 * 47 = 1004 bytes, within what clients read
constexpr double SERVER_RATE = 200.0;          // datagrams per second allowed from one client
constexpr double SERVER_BURST = 400.0;         // and the burst above it
constexpr double SERVER_CONTACT_RATE = 50.0;   // contacts from new addresses per second, all told
constexpr int32_t SERVER_GATE_DELAY = 10 * TICKS_PER_SECOND;  // race start to the gate drop
constexpr int32_t SERVER_END_DELAY = 10 * TICKS_PER_SECOND;   // last finish to the next race
// The latest end of a race: this per lap (and one lap more) after the gate drop, when nobody
// finishes; a first finish closes the race sooner (server_step).
constexpr int32_t SERVER_LAP_ALLOWANCE = 10 * 60 * TICKS_PER_SECOND;

// An IPv4 source or destination, in network byte order as the socket layer gives it.
struct ServerAddress {
  uint32_t host;
  uint16_t port;
};

enum ServerClientState {
  CLIENT_FREE,
  CLIENT_GREETED,   // hello sent, waiting for the client information
  CLIENT_TRACK,     // track message sent, waiting for the acknowledgements and ready
  CLIENT_READY,     // start sent or ready received: in the race (or watching it)
  CLIENT_RESTARTING,  // restart sent, waiting for the client's restart message
};

struct ServerClient {
  ServerClientState state;
  ServerAddress address;
  int32_t slot;         // client slot, 0 .. SLOT_COUNT - 1
  uint32_t session;     // random, from the hello
  uint32_t id;          // (race generation << 8) | slot, from the track message
  uint32_t nonce;
  bool racing;          // has a race slot in the current race (else watching)
  char description[SERVER_TEXT_MAX];
  ReliableChannel reliable;
  double last_heard;    // s
  double tokens;        // rate limit budget, datagrams
  bool has_state;
  int32_t state_tick;   // the client's own tick of its newest state
  int32_t round_trip;   // ticks
  uint8_t bike_state[SERVER_PACKED_STATE];  // packed, as the client sent it
  float start_position[3];  // ft, frame position of its first state on this track
  bool false_start;         // moved off its place before the gate dropped (logged once)
  int32_t restart_votes;
  bool roster_stale;   // riders joined after its descriptions went out: restart it when ready
  // Upload in progress ("sendfile" accepted, "namefile" not yet seen).
  bool uploading;
  std::string upload;
};

// A robot the server rides in a slot no client holds: to the clients it is a rider like the
// others, with a description, states and gate times.
struct ServerRobot {
  bool active;          // races in the current race
  int32_t slot;
  char description[SERVER_TEXT_MAX];
  bool has_state;
  int32_t state_tick;   // server tick of its newest state
  uint8_t bike_state[SERVER_PACKED_STATE];
};

// A rider of the current race by slot: kept when its client leaves, so a rider who finished
// and went is still classified.
struct ServerEntrant {
  bool racing;
  char description[SERVER_TEXT_MAX];
  int32_t gate_count;
  int32_t gates[SERVER_GATE_MAX];  // accepted gate ticks by index
};

struct ServerRace {
  std::string track;       // directory name sent to clients
  uint8_t digest[20];
  int32_t race_time;       // ticks, 0 = laps only
  int32_t laps;
  int32_t finish_gates;    // gates passed when a rider has finished (0 = no timing)
  PackRanges ranges;       // where packed frame positions lie on the track's ground
};

// Where the server's outside world is reached: the socket, the log and the clock's next race.
struct ServerHooks {
  void (*send)(void* context, const ServerAddress& to, const uint8_t* data, int length);
  void (*log)(void* context, const char* text);
  void* context;
};

struct ServerConfig {
  int max_riders = 16;
  std::string password;  // empty = none
  std::string upload_dir;  // "" = uploads refused
  long upload_file_max = 1 << 20;   // bytes per file
  long upload_total_max = 16 << 20;  // bytes in the folder, all files
  int upload_count_max = 64;
  // Robots in every race, on the gate places the clients leave; max_riders + robots stays within
  // the client table, so every slot stays below its size.
  int robots = 0;
  // Operator commands every client gets each time it is ready on a track ("no_arcade",
  // "knockout 100 200", "off_course_bias 20", "erode 300" written as "erode ID 300").
  std::vector<std::string> commands;
};

struct Server {
  ServerConfig config;
  ServerHooks hooks;
  ServerRace race;
  uint32_t generation;    // counts races and restarts; the high part of every client id
  int32_t tick;           // server tick, from 1
  int32_t race_begin;     // server tick when this race's track went out
  int32_t start_tick;     // gate drop
  int32_t end_tick;       // tick at which the race ends at the latest
  bool closing;           // a rider finished: end_tick is the others' time to end their lap
  bool race_over;         // results due
  double contact_tokens;
  double now;             // s, the last time given
  uint32_t random_state;
  long upload_total;      // bytes written to the upload folder by this run
  int upload_count;
  ServerClient clients[SERVER_CLIENT_MAX];
  ServerEntrant entrants[SERVER_CLIENT_MAX];  // by slot (slots stay below the table size)
  ServerRobot robots[SERVER_ROBOT_MAX];       // the first config.robots are in use
};

// Empties the table and takes the configuration and hooks; seed feeds the session ids.
void server_init(Server& s, const ServerConfig& config, const ServerHooks& hooks, uint64_t seed);
// Begins a race on race (new generation); connected clients are sent a restart.
void server_begin_race(Server& s, const ServerRace& race);
// Handles one received datagram of any length from any address.
void server_datagram(Server& s, const ServerAddress& from, const uint8_t* data, int length, double now);
// One server tick: resends, states and clock messages, timeouts. True when the race is over.
bool server_step(Server& s, double now);
// Queues a reliable sub-message to one client, or to every joined client for index -1.
void server_send_reliable(Server& s, int index, uint8_t sub_type, const void* payload, int length);
// An operator's command text ("erode 300", "knockout 100 200", "no_arcade" ...) for one client
// or, for index -1, every joined client; "erode" is written with each client's own id.
void server_command(Server& s, int index, const char* text);
// A robot's description, once its bike is on the gate: it enters the race under it.
void server_robot_describe(Server& s, int robot, const char* description);
// A robot's newest state, at the server tick it belongs to.
void server_robot_state(Server& s, int robot, int32_t tick, const uint8_t state[SERVER_PACKED_STATE]);
// A robot passed a gate: the time is taken and relayed as a client's would be.
void server_robot_gate(Server& s, int robot, int32_t gate, int32_t tick);
// True while a client races or the gate is down: until then the robots wait on the gate.
bool server_race_running(const Server& s);
// Clients that hold a session (any state but free).
int server_client_count(const Server& s);
