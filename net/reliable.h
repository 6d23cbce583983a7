// The reliable channel of one end of a connection: outgoing messages sent one at a time, in
// sequence, until acknowledged; incoming ones acknowledged and handled once and in order.
#pragma once

#include <cstdint>
#include <deque>

#include "net/protocol.h"

constexpr double NET_RELIABLE_RESEND = 0.5;  // s, head of the outgoing queue
// Messages that arrived ahead of sequence are kept only this far ahead of the expected one;
// further ones are dropped unacknowledged, so the sender resends them later. This bounds the
// early list whatever a peer sends.
constexpr int NET_EARLY_MAX = 64;

struct ReliableMessage {
  double next_send_time;  // s, 0 = at the next poll
  uint32_t sequence;
  int length;
  uint8_t bytes[NET_RELIABLE_MAX];  // the whole packet
};

struct EarlyMessage {
  uint32_t sequence;
  int length;  // of the sub-type and payload
  uint8_t bytes[NET_RECEIVE_MAX];
};

struct ReliableChannel {
  std::deque<ReliableMessage> outgoing;  // oldest first; only the head is in flight
  uint32_t next_outgoing_sequence;
  uint32_t expected_incoming_sequence;
  EarlyMessage early[NET_EARLY_MAX];  // sorted by sequence
  int early_count;
};

// Both queues emptied and the sequences back to 0.
void reliable_reset(ReliableChannel& r);

// Appends a packet: the sender's header (prefix bytes), the sequence, the sub-type and the
// payload, cut so that the packet stays within NET_RELIABLE_MAX bytes.
void reliable_queue(ReliableChannel& r, const uint8_t* prefix, int prefix_length,
                    uint8_t sub_type, const void* payload, int length);
// The head when its send time has come (its next send time then moves on by the resend
// interval); null when nothing is due.
const ReliableMessage* reliable_due(ReliableChannel& r, double now);
// An acknowledgement arrived: the head goes when the sequence is its own.
void reliable_acknowledged(ReliableChannel& r, uint32_t sequence);

enum ReliableArrival {
  RELIABLE_TOO_FAR,  // beyond the early list: not acknowledged, left for the sender's resend
  RELIABLE_OLD,      // handled before: acknowledged again only
  RELIABLE_EARLY,    // ahead of sequence: kept until the gap closes, acknowledged
  RELIABLE_NEXT,     // the expected one: acknowledged and handled now
};
// A reliable message arrived (message = its sub-type and payload). An early one is copied into
// the early list; for the next one the expected sequence advances.
ReliableArrival reliable_arrived(ReliableChannel& r, uint32_t sequence, const uint8_t* message,
                                 int length);
// Takes the first kept message off the early list when it continues the sequence, which then
// advances; false when the next one has not arrived.
bool reliable_take_early(ReliableChannel& r, EarlyMessage* out);
