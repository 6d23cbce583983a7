// The game protocol as both ends speak it: message and sub-message types, the sizes of the
// messages and records, the description text and the password proof.
#pragma once

#include <cstdint>

#include "common/lineup.h"
#include "files/byte_cursor.h"

constexpr int NET_DEFAULT_PORT = 19800;
constexpr int NET_PROTOCOL_VERSION = 6;
constexpr int NET_RECEIVE_MAX = 1023;       // bytes of a received datagram that are used
constexpr int NET_RELIABLE_MAX = 480;       // bytes of one reliable packet, header included
constexpr int CLIENT_HEADER_SIZE = 9;       // type, slot, session: how client messages begin
// The client's reliable packet: its header, the sequence and the sub-type before the payload.
constexpr int NET_RELIABLE_HEADER = CLIENT_HEADER_SIZE + 5;
constexpr int NET_RELIABLE_PAYLOAD_MAX = NET_RELIABLE_MAX - NET_RELIABLE_HEADER;
constexpr int NET_TEXT_FIELD = RIDER_TEXT_FIELD;

// Message types (first byte of every datagram) and reliable sub-types.
enum NetMessage : uint8_t {
  MSG_CONTACT = 0, MSG_SERVER_FULL = 1, MSG_HELLO = 2, MSG_CLIENT_INFO = 3, MSG_TRACK = 4,
  MSG_TRACK_ACK = 5, MSG_RIDER = 6, MSG_BIKE_ACK = 7, MSG_START = 8, MSG_READY = 9,
  MSG_CLOCK = 10, MSG_STATE = 11, MSG_RESTART_REQUEST = 13, MSG_RESTART = 14, MSG_LEAVE = 15,
  MSG_REFUSAL = 16, MSG_RELIABLE = 17, MSG_ACK = 18, MSG_REDIRECT = 25,
};
enum NetSubMessage : uint8_t {
  SUB_DESCRIPTION = 3, SUB_CHAT = 19, SUB_GATES = 21, SUB_COMMAND = 24, SUB_EROSION = 27,
};

constexpr int CONTACT_MESSAGE_SIZE = 21;
constexpr int CLIENT_INFO_HEADER = 41;  // the description text follows
constexpr int CLIENT_INFO_MAX = 1024;   // bytes of the client information message
constexpr int STATE_MESSAGE_SIZE = 60;
constexpr int STATE_RECORD_SIZE = 47;  // slot16, round trip16, tick, packed state
constexpr int GATE_RECORD_SIZE = 12;   // slot, gate index, tick

inline void net_put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Texts are not terminated on the wire: the rest of the message is taken and terminated, cut
// to size - 1 bytes. A zero byte inside ends the text early, which keeps later parsing within it.
void net_take_text(ByteCursor& in, char* out, int size);

// The description text in its long form, or the short one when the long form does not fit in
// room bytes; returns the length written (no terminator counted).
int net_description_text(const RiderDescription& d, char* out, int room);
void net_description_parse(const char* text, RiderDescription* out);
// Bytes [9..12] of the client information message: the proof of the password for a session.
uint32_t net_password_proof(const char* password, uint32_t session_id);
