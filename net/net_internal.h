// What the connection and the message handlers share inside the network client.
#pragma once

#include <cstdint>

#include "files/byte_cursor.h"
#include "net/net.h"

double net_now(NetClient& c);
void net_send_raw(NetClient& c, const uint8_t* data, int length);
// Type, slot and session: the first CLIENT_HEADER_SIZE bytes of most messages.
inline void net_message_header(const NetClient& c, uint8_t* m, uint8_t type) {
  m[0] = type;
  net_put32(m + 1, static_cast<uint32_t>(c.client_slot));
  net_put32(m + 5, c.session_id);
}
// Sets the state and sends its message at once.
void net_enter_state(NetClient& c, int state);
// The message of the current state (the connected state's gate reports, updates and state).
void net_send_periodic(NetClient& c);
// A game message: a datagram of a type the connection does not handle itself, its type byte
// read, the cursor on the fields that follow.
void net_handle_message(NetClient& c, uint8_t type, ByteCursor& in);
// A reliable sub-message, once and in sequence: its type byte read, the cursor on the payload.
void net_handle_sub_message(NetClient& c, uint8_t type, ByteCursor& in);
// Transfer answers from the server's command texts.
void file_send_ready(NetClient& c);
void file_send_denied(NetClient& c);
