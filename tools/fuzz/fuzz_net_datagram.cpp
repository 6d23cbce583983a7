// Feeds one datagram to the network client's handler with the connection in a chosen state
// (first input byte), the socket pointed at a closed port on 127.0.0.1.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "net/net.h"

namespace {

// Hands back an all-zero packed state with one gate passed and reports success, so anything the
// handler sends about its own bike is built from fixed data.
bool own_bike(NetClient&, int, PackedBikeState* s, int32_t* gates) {
  memset(s, 0, sizeof *s);
  *gates = 1;
  return true;
}
// Accepts states for every slot except the client's own, which is set to 4 below.
bool any_slot(NetClient& c, int slot) { return slot != c.client_slot; }
bool any_track(NetClient&, const char*) { return true; }
// A clock fixed at 10 s makes every run see the same time, whatever the datagram asks for.
double fixed_now(NetClient&) { return 10.0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int states[] = {NET_CONTACTING, NET_SENDING_INFO, NET_ACK_TRACK, NET_ACK_BIKES,
                               NET_READY,      NET_CONNECTED,    NET_RESTARTING, NET_LEAVING};
  static int32_t sim_tick = 0;
  // One byte chooses the state and at least one byte must be left over for the datagram.
  if (size < 2) return 0;
  NetClient& c = net_client;
  // The client is a single global object shared by all runs, so whatever the previous input left
  // behind is torn down before it is initialised again.
  net_leave(c);
  net_client_init(c);
  c.hooks.now = fixed_now;
  c.hooks.sim_tick = &sim_tick;
  c.hooks.own_bike = own_bike;
  c.hooks.slot_accepts_states = any_slot;
  c.hooks.find_track = any_track;
  c.socket = socket(AF_INET, SOCK_DGRAM, 0);
  c.server_address.sin_family = AF_INET;
  c.server_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  c.server_address.sin_port = htons(9);
  snprintf(c.target, sizeof c.target, "127.0.0.1:9");
  // The low three bits pick one of the eight states. Bit 3 (value 8) picks whether the client
  // already holds race slot 4 or SLOT_COUNT.
  c.state = states[data[0] % 8];
  c.client_slot = 4;
  c.client_id = 9;
  c.session_id = 77;
  c.race_slot = (data[0] & 8) ? 4 : SLOT_COUNT;
  net_handle_datagram(c, data + 1, static_cast<int>(size - 1));
  // A chat message is queued over whatever state the datagram left. This runs the reliable path
  // too, unless the socket was closed on the way.
  if (c.socket >= 0) net_send_reliable(c, SUB_CHAT, "x", 1);
  net_leave(c);
  return 0;
}
