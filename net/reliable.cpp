// The reliable channel: sequence numbers, the one-at-a-time outgoing queue with its resend,
// acknowledgements, and the ordered delivery of incoming messages through the early list.
#include "net/reliable.h"

#include <cstring>

// Only the count of early messages is cleared; their slots are overwritten before they are read
// again.
void reliable_reset(ReliableChannel& r) {
  r.outgoing.clear();
  r.next_outgoing_sequence = 0;
  r.expected_incoming_sequence = 0;
  r.early_count = 0;
}

void reliable_queue(ReliableChannel& r, const uint8_t* prefix, int prefix_length,
                    uint8_t sub_type, const void* payload, int length) {
  // With the client's 9-byte prefix the header is 14 bytes, so a payload is cut to 480 - 14 = 466
  // bytes.
  const int header = prefix_length + 5;  // sequence and sub-type follow the prefix
  if (length > NET_RELIABLE_MAX - header) length = NET_RELIABLE_MAX - header;
  if (length < 0) length = 0;
  ReliableMessage& m = r.outgoing.emplace_back();
  // Zero makes the message go at the first due check after it reaches the head.
  m.next_send_time = 0;
  m.sequence = r.next_outgoing_sequence++;
  memcpy(m.bytes, prefix, static_cast<size_t>(prefix_length));
  net_put32(m.bytes + prefix_length, m.sequence);
  m.bytes[prefix_length + 4] = sub_type;
  if (length > 0) memcpy(m.bytes + header, payload, static_cast<size_t>(length));
  m.length = header + length;
}

const ReliableMessage* reliable_due(ReliableChannel& r, double now) {
  if (r.outgoing.empty() || r.outgoing.front().next_send_time > now) return nullptr;
  ReliableMessage& head = r.outgoing.front();
  head.next_send_time = now + NET_RELIABLE_RESEND;
  return &head;
}

void reliable_acknowledged(ReliableChannel& r, uint32_t sequence) {
  // Any other sequence, a stale or repeated acknowledgement, changes nothing, since only the head
  // is in flight.
  if (!r.outgoing.empty() && r.outgoing.front().sequence == sequence) r.outgoing.pop_front();
}

ReliableArrival reliable_arrived(ReliableChannel& r, uint32_t sequence, const uint8_t* message,
                                 int length) {
  // Sequences wrap like the 32-bit counters they are: distances are taken modulo 2^32.
  const uint32_t distance = sequence - r.expected_incoming_sequence;
  // Read as signed, a smaller sequence is behind: expected 5 and sequence 3 give distance
  // 0xFFFFFFFE, that is -2, so OLD; sequence 70 gives 65, beyond 64, so TOO_FAR.
  const int32_t ahead = static_cast<int32_t>(distance);
  if (ahead > NET_EARLY_MAX) return RELIABLE_TOO_FAR;
  if (ahead < 0) return RELIABLE_OLD;
  if (ahead == 0) {
    r.expected_incoming_sequence++;
    return RELIABLE_NEXT;
  }
  int i = 0;
  while (i < r.early_count && r.early[i].sequence - r.expected_incoming_sequence < distance) i++;
  // A repeat of a kept message is not stored twice but still counts as early, so it is
  // acknowledged again.
  if (i < r.early_count && r.early[i].sequence == sequence) return RELIABLE_EARLY;
  if (r.early_count == NET_EARLY_MAX) return RELIABLE_EARLY;
  if (length > NET_RECEIVE_MAX) length = NET_RECEIVE_MAX;
  // Later entries move up one place to open slot i.
  memmove(&r.early[i + 1], &r.early[i], sizeof(EarlyMessage) * (r.early_count - i));
  r.early[i].sequence = sequence;
  r.early[i].length = length;
  memcpy(r.early[i].bytes, message, static_cast<size_t>(length));
  r.early_count++;
  return RELIABLE_EARLY;
}

bool reliable_take_early(ReliableChannel& r, EarlyMessage* out) {
  // Only a kept message with exactly the expected sequence is taken; each true return hands over
  // the next one in order.
  if (r.early_count == 0 || r.early[0].sequence != r.expected_incoming_sequence) return false;
  *out = r.early[0];
  r.early_count--;
  memmove(&r.early[0], &r.early[1], sizeof(EarlyMessage) * r.early_count);
  r.expected_incoming_sequence++;
  return true;
}
