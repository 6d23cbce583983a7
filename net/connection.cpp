// The connection: socket and address, the state machine with its periodic messages, simulated
// lag and loss, leaving and redirects. Received datagrams are read here first: the transport's
// own messages (acknowledgements, reliable packets, redirects, the server's disconnect) end here,
// and every game message and reliable sub-message goes on to the message handlers once.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "files/memory.h"
#include "net/net.h"
#include "net/net_internal.h"
#include "platform/vant.h"

NetClient net_client;

namespace {

// Socket errors are named by the system's own symbolic names (the counterparts of the Winsock
// names such as "WSAECONNRESET"); would-block and interrupted leave no text.
void keep_error(NetClient& c, int code) {
  if (code == EWOULDBLOCK || code == EAGAIN || code == EINTR) {
    c.error_text[0] = 0;
    return;
  }
  // A code the system has no symbolic name for is written as its decimal number instead.
  const char* name = strerrorname_np(code);
  if (name) {
    snprintf(c.error_text, sizeof c.error_text, "%s", name);
  } else {
    snprintf(c.error_text, sizeof c.error_text, "%d", code);
  }
}

// Returns every per-connection field to its no-connection value. SLOT_COUNT marks no slot, no race
// slot and no rider taken yet, and erode_amount -1 marks that no erode command has been seen,
// which handle_erode relies on. The socket is not closed here. The nonce, the delay queue's
// buffer, the traffic counters and fixed_files_ok keep their values.
void reset_connection(NetClient& c) {
  c.target[0] = 0;
  c.socket = -1;
  c.state = NET_CONTACTING;
  c.client_slot = SLOT_COUNT;
  c.race_slot = SLOT_COUNT;
  c.last_bike_index = SLOT_COUNT;
  c.session_id = 0;
  c.client_id = 0;
  c.newest_server_tick = 0;
  c.server_tick_estimate = 0;
  c.last_send_time = 0;
  c.race_time = 0;
  c.laps = 0;
  c.race_start_tick = 0;
  memset(c.track_digest, 0, sizeof c.track_digest);
  c.track_name[0] = 0;
  c.own_round_trip = 0;
  memset(c.knockout_ticks, 0, sizeof c.knockout_ticks);
  c.erode_amount = -1;
  reliable_reset(c.reliable);
  c.delay_count = 0;
  c.delay_head = 0;
  c.arcade_disabled_by_server = false;
  c.off_course_bias = 10.0;
  c.off_course_scale = 1.5;
}

// The socket is closed before the reset because the reset overwrites the descriptor with -1.
void close_and_reset(NetClient& c) {
  if (c.socket >= 0) close(c.socket);
  reset_connection(c);
}

// Opens the socket towards the target; false (target cleared) on failure.
bool open_connection(NetClient& c) {
  // Each failure path clears the target, so net_poll stops trying until net_connect sets a new
  // one.
  if (!c.fixed_files_ok) {
    console_print("Fixed file mismatch\n");
    c.target[0] = 0;
    return false;
  }
  char host[256];
  int port;
  net_split_target(c.target, host, &port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // Only IPv4 datagram addresses are asked for, and the first result is used.
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
    console_print("Can't resolve address\n");
    c.target[0] = 0;
    return false;
  }
  memcpy(&c.server_address, found->ai_addr, sizeof c.server_address);
  freeaddrinfo(found);
  // No service name is given to getaddrinfo, so the port from the target text is written into the
  // address afterwards.
  c.server_address.sin_port = htons(static_cast<uint16_t>(port));
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  // The socket must be non-blocking, because receive_all reads until recvfrom reports would-block.
  if (s < 0 || fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK) != 0) {
    if (s >= 0) close(s);
    console_print("Can't create socket\n");
    c.target[0] = 0;
    return false;
  }
  c.socket = s;
  const double now = net_now(c);
  // The sub-second part of the clock seeds the nonce: at now = 12.345678 the micros are 345678,
  // which one multiply-and-add step then scrambles. redirect only accepts messages that carry this
  // nonce.
  const uint32_t micros = static_cast<uint32_t>((now - static_cast<int64_t>(now)) * 1e6);
  c.nonce = micros * 1103515245u + 12345u;
  net_enter_state(c, NET_CONTACTING);
  return true;
}

// Receiving: with simulated lag or loss, datagrams wait in the delay queue first.
void receive_all(NetClient& c) {
  uint8_t buffer[NET_RECEIVE_MAX];
  // With neither lag nor loss, datagrams are handled as soon as they are read, and the queue is
  // never allocated.
  const bool delayed = c.fake_lag > 0 || c.fake_loss > 0;
  while (c.socket >= 0) {
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    // MSG_TRUNC makes recvfrom report the full size of a datagram larger than the buffer.
    // received_bytes therefore counts what arrived, while length is clamped to the bytes kept.
    const ssize_t n = recvfrom(c.socket, buffer, sizeof buffer, MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n < 0) {
      keep_error(c, errno);
      if (c.error_text[0]) console_print(c.error_text);
      break;
    }
    c.received_datagrams++;
    c.received_bytes += static_cast<uint64_t>(n);
    const int length = n > NET_RECEIVE_MAX ? NET_RECEIVE_MAX : static_cast<int>(n);
    if (!delayed) {
      net_handle_datagram(c, buffer, length);
      continue;
    }
    // A draw of 0..32767 below loss × 327 throws the datagram away.
    c.loss_random = c.loss_random * 1103515245u + 12345u;
    // With fake_loss 10 the threshold is 3270 of 32768 possible draws, so about one datagram in
    // ten is dropped.
    if (static_cast<int>((c.loss_random >> 16) & 0x7fff) < c.fake_loss * 327) continue;
    // The queue is allocated on first use and kept across resets. It is a ring of
    // NET_DELAY_QUEUE_SIZE entries starting at delay_head.
    if (!c.delay_queue) {
      c.delay_queue = static_cast<DelayedDatagram*>(
          mem_alloc_or_die(sizeof(DelayedDatagram) * NET_DELAY_QUEUE_SIZE));
    }
    if (c.delay_count == NET_DELAY_QUEUE_SIZE) continue;  // full: dropped like a lost one
    // A new entry goes just past the last one: with a size of 32, head 30 and count 5, it lands in
    // slot (30+5)%32 = 3.
    DelayedDatagram& d = c.delay_queue[(c.delay_head + c.delay_count) % NET_DELAY_QUEUE_SIZE];
    d.arrival = net_now(c);
    d.length = length;
    memcpy(d.bytes, buffer, static_cast<size_t>(length));
    c.delay_count++;
  }
  const double now = net_now(c);
  // Entries are in arrival order, so release stops at the first one not yet fake_lag old. The
  // socket check stops release once a handled datagram has closed the connection.
  while (c.delay_count > 0 && c.socket >= 0) {
    DelayedDatagram& d = c.delay_queue[c.delay_head];
    if (now - d.arrival < c.fake_lag) break;
    c.delay_head = (c.delay_head + 1) % NET_DELAY_QUEUE_SIZE;
    c.delay_count--;
    net_handle_datagram(c, d.bytes, d.length);
  }
}

// Only while contacting, and only with the nonce of this contact.
void redirect(NetClient& c, ByteCursor& in) {
  // The nonce is checked before the address is read. A redirect from an earlier contact, or one
  // arriving after contacting has ended, is therefore ignored.
  const uint32_t nonce = cursor_u32(in);
  if (!in.ok || c.state != NET_CONTACTING || nonce != c.nonce) return;
  char address[128];
  net_take_text(in, address, sizeof address);
  // The reset clears the target and net_connect then sets the new one. The next net_poll opens the
  // socket.
  close_and_reset(c);
  net_connect(c, address);
}

void acknowledged(NetClient& c, ByteCursor& in) {
  const uint32_t sequence = cursor_u32(in);
  if (in.ok) reliable_acknowledged(c.reliable, sequence);
}

// A reliable message's sub-type and payload, handed to the message handlers.
void deliver(NetClient& c, const uint8_t* message, int length) {
  ByteCursor in = byte_cursor(message, static_cast<size_t>(length));
  const uint8_t type = cursor_u8(in);
  net_handle_sub_message(c, type, in);
}

void reliable_received(NetClient& c, ByteCursor& in) {
  const uint32_t sequence = cursor_u32(in);
  // Everything after the sequence is the message, including its sub-type byte.
  const int length = static_cast<int>(cursor_left(in));
  const uint8_t* message = cursor_take(in, static_cast<size_t>(length));
  if (!in.ok || length < 1) return;  // no sub-type
  const ReliableArrival arrival = reliable_arrived(c.reliable, sequence, message, length);
  // Every other arrival is acknowledged, repeats included, so a repeat whose first acknowledgement
  // went missing is acknowledged again.
  if (arrival == RELIABLE_TOO_FAR) return;
  uint8_t ack[CLIENT_HEADER_SIZE + 4];
  net_message_header(c, ack, MSG_ACK);
  net_put32(ack + CLIENT_HEADER_SIZE, sequence);
  net_send_raw(c, ack, sizeof ack);
  // Only a message that continues the sequence is handled here.
  if (arrival != RELIABLE_NEXT) return;
  deliver(c, message, length);
  // Messages kept early follow while they continue the sequence. Each is taken off the list
  // before it is handled, since handling may reset the connection.
  EarlyMessage next;
  while (c.socket >= 0 && reliable_take_early(c.reliable, &next)) {
    deliver(c, next.bytes, next.length);
  }
}

}  // namespace

// The target is cleared, so net_poll does not reconnect.
void net_server_disconnect(NetClient& c) {
  console_print("Disconnected\n");
  close_and_reset(c);
}

double net_now(NetClient& c) {
  // When the time hook is set, it replaces the platform clock for all timing here: resends, lag,
  // the nonce and file pieces.
  if (c.hooks.now) return c.hooks.now(c);
  return vant_time_seconds();
}

void net_send_raw(NetClient& c, const uint8_t* data, int length) {
  if (c.socket < 0) return;
  const ssize_t n = sendto(c.socket, data, static_cast<size_t>(length), 0,
                           reinterpret_cast<const sockaddr*>(&c.server_address),
                           sizeof c.server_address);
  // Failures are printed and not retried. The counters only count datagrams the system accepted.
  if (n < 0) {
    keep_error(c, errno);
    console_printf("sendto error (%.100s)", c.error_text);
    return;
  }
  c.sent_datagrams++;
  c.sent_bytes += static_cast<uint64_t>(n);
}

void net_client_init(NetClient& c) {
  c.socket = -1;
  // These are set here and not in reset_connection, like the loss seed and the counters, so they
  // survive reconnects.
  c.fixed_files_ok = true;
  c.loss_random = 1;
  c.last_gate_count_sent = 0;
  c.sent_datagrams = c.sent_bytes = c.received_datagrams = c.received_bytes = 0;
  reset_connection(c);
}

void net_connect(NetClient& c, const char* name) {
  // This only records the target, cut to fit. The socket is opened by the next net_poll.
  snprintf(c.target, sizeof c.target, "%s", name);
}

// The target is split at its last colon: "h:7000" gives host "h" and port 7000. An empty,
// non-numeric or out-of-range port ("h:", "h:x", "h:70000") keeps the whole text as the host, with
// NET_DEFAULT_PORT. host must hold 256 bytes.
void net_split_target(const char* target, char* host, int* port) {
  snprintf(host, 256, "%s", target);
  *port = NET_DEFAULT_PORT;
  char* colon = strrchr(host, ':');
  if (!colon || colon[1] == 0) return;
  char* end = nullptr;
  errno = 0;
  const long value = strtol(colon + 1, &end, 10);
  if (*end != 0 || errno != 0 || value < 0 || value > 65535 || end == colon + 1) return;
  *colon = 0;
  *port = static_cast<int>(value);
}

void net_enter_state(NetClient& c, int state) {
  // The new state's message is sent at once, and the resend interval counts from this moment.
  c.state = state;
  c.last_send_time = net_now(c);
  net_send_periodic(c);
}

void net_poll(NetClient& c) {
  if (!c.target[0]) return;
  if (c.socket < 0 && !open_connection(c)) return;
  // The estimate starts once take_clock has set it, then advances by one per poll. The unsigned
  // addition wraps without signed overflow.
  if (c.server_tick_estimate != 0) {
    c.server_tick_estimate =
        static_cast<int32_t>(static_cast<uint32_t>(c.server_tick_estimate) + 1u);
  }
  receive_all(c);
  // Handling a datagram can close the connection, so the socket is checked again before anything
  // is sent.
  if (c.socket < 0) return;  // a disconnect or redirect arrived
  file_send_poll(c);
  const double now = net_now(c);
  // At most one reliable message is resent per poll.
  if (const ReliableMessage* head = reliable_due(c.reliable, now)) {
    net_send_raw(c, head->bytes, head->length);
  }
  // Before the connected state, state messages repeat every NET_RESEND_INTERVAL. Once connected,
  // they are sent on every poll.
  if (c.state != NET_CONNECTED) {
    if (now - c.last_send_time < NET_RESEND_INTERVAL) return;
  }
  c.last_send_time = now;
  net_send_periodic(c);
}

// The message is only queued here. net_poll sends it and resends it through reliable_due.
void net_send_reliable(NetClient& c, int type, const void* payload, int length) {
  if (c.socket < 0) {
    console_print("Not connected to server");
    return;
  }
  uint8_t header[CLIENT_HEADER_SIZE];
  net_message_header(c, header, MSG_RELIABLE);
  reliable_queue(c.reliable, header, CLIENT_HEADER_SIZE, static_cast<uint8_t>(type), payload,
                 length);
}

// One leave message is sent with no wait for an answer, then the connection and its target are
// dropped.
void net_leave(NetClient& c) {
  if (c.socket >= 0) {
    uint8_t leave[CLIENT_HEADER_SIZE];
    net_message_header(c, leave, MSG_LEAVE);
    console_print("Disconnecting\n");
    net_send_raw(c, leave, sizeof leave);
  }
  close_and_reset(c);
}

void net_begin_leaving(NetClient& c) {
  // Unlike net_leave, this keeps the connection open: the leave message repeats until the server's
  // leave arrives and net_server_disconnect closes it. While still contacting, nothing happens.
  if (c.socket >= 0 && c.state != NET_CONTACTING) net_enter_state(c, NET_LEAVING);
}

void net_request_restart(NetClient& c) {
  // The message is 13 bytes: the header, then the 32-bit value 1 at offset 9.
  if (c.state != NET_CONNECTED) return;
  uint8_t m[13];
  net_message_header(c, m, MSG_RESTART_REQUEST);
  net_put32(m + 9, 1);
  console_print("Requesting restart\n");
  net_send_raw(c, m, sizeof m);
}

void net_handle_datagram(NetClient& c, const uint8_t* data, int length) {
  // A datagram handled after the connection has closed, as delayed ones can be, is dropped.
  if (length < 1 || c.socket < 0) return;
  ByteCursor in = byte_cursor(data, static_cast<size_t>(length));
  const uint8_t type = cursor_u8(in);
  // The transport's own types end here. Any other type goes to net_handle_message, with the cursor
  // past the type byte.
  switch (type) {
    case MSG_LEAVE:
      net_server_disconnect(c);
      break;
    case MSG_RELIABLE:
      reliable_received(c, in);
      break;
    case MSG_ACK:
      acknowledged(c, in);
      break;
    case MSG_REDIRECT:
      redirect(c, in);
      break;
    default:
      net_handle_message(c, type, in);
      break;
  }
}
