// The reliable channel on its own, as either end uses it: ordered delivery across the wrap of
// the 32-bit sequence, and packets built behind the sender's own header.
#include <gtest/gtest.h>

#include <vector>

#include "net/reliable.h"

namespace {

TEST(NetReliable, DeliversOnceAndInOrderAcrossTheSequenceWrap) {
  ReliableChannel r{};
  reliable_reset(r);
  r.expected_incoming_sequence = 0xfffffffeu;
  struct Arrival {
    uint32_t sequence;
    ReliableArrival expected;
  } arrivals[] = {
      {0u, RELIABLE_EARLY},          // two past the wrap: kept
      {0xffffffffu, RELIABLE_EARLY}, // one ahead: kept before 0
      {0u, RELIABLE_EARLY},          // a second copy: kept once
      {64u, RELIABLE_TOO_FAR},       // 66 ahead
      {0xfffffffdu, RELIABLE_OLD},   // handled before the wrap
      {0xfffffffeu, RELIABLE_NEXT},
  };
  for (const Arrival& a : arrivals) {
    const uint8_t message[2] = {19, static_cast<uint8_t>(a.sequence)};
    EXPECT_EQ(reliable_arrived(r, a.sequence, message, sizeof message), a.expected) << a.sequence;
  }
  std::vector<uint32_t> released;
  EarlyMessage next;
  while (reliable_take_early(r, &next)) released.push_back(next.sequence);
  EXPECT_EQ(released, (std::vector<uint32_t>{0xffffffffu, 0u}));
  EXPECT_EQ(r.expected_incoming_sequence, 1u);
  EXPECT_EQ(r.early_count, 0);
}

TEST(NetReliable, PacketsCarryTheSendersHeaderWithinTheLimit) {
  // The client's header is type, slot and session; a server's is its type byte alone.
  const uint8_t client[9] = {17, 4, 0, 0, 0, 77, 0, 0, 0};
  const uint8_t server[1] = {17};
  struct Case {
    const uint8_t* prefix;
    int prefix_length;
  } cases[] = {{client, sizeof client}, {server, sizeof server}};
  const std::vector<uint8_t> payload(600, 'p');
  for (const Case& t : cases) {
    SCOPED_TRACE(t.prefix_length);
    ReliableChannel r{};
    reliable_reset(r);
    reliable_queue(r, t.prefix, t.prefix_length, 24, "hi", 2);
    reliable_queue(r, t.prefix, t.prefix_length, 19, payload.data(), int(payload.size()));
    ASSERT_EQ(r.outgoing.size(), 2u);
    const ReliableMessage& first = r.outgoing.front();
    EXPECT_EQ(first.length, t.prefix_length + 7);
    EXPECT_EQ(std::vector<uint8_t>(first.bytes, first.bytes + t.prefix_length),
              std::vector<uint8_t>(t.prefix, t.prefix + t.prefix_length));
    EXPECT_EQ(le32(first.bytes + t.prefix_length), 0u);
    EXPECT_EQ(first.bytes[t.prefix_length + 4], 24);
    EXPECT_EQ(r.outgoing.back().length, NET_RELIABLE_MAX);
    EXPECT_EQ(le32(r.outgoing.back().bytes + t.prefix_length), 1u);
    // Only the head goes out, again after the resend interval, until its acknowledgement.
    EXPECT_EQ(reliable_due(r, 10.0), &r.outgoing.front());
    EXPECT_EQ(reliable_due(r, 10.0 + NET_RELIABLE_RESEND / 2), nullptr);
    EXPECT_EQ(reliable_due(r, 10.0 + NET_RELIABLE_RESEND), &r.outgoing.front());
    reliable_acknowledged(r, 1);
    EXPECT_EQ(r.outgoing.size(), 2u);
    reliable_acknowledged(r, 0);
    ASSERT_EQ(r.outgoing.size(), 1u);
    EXPECT_EQ(r.outgoing.front().sequence, 1u);
  }
}

}  // namespace
