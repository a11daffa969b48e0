// Value equality and hashing of schema messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "Tunk/testing/WireBytes.h"
#include "Tunk/wire/MessageEquality.h"
#include "proto/fleet/v1/fleet.pb.h"
#include "proto/lattix/v1/registration.pb.h"
#include "proto/lattix/v1/session.pb.h"

namespace tunk::wire {
namespace {

using namespace lattix::v1;

template <class M>
void expectEqualAndSameHash(const M& a, const M& b) {
  EXPECT_TRUE(a == b);
  EXPECT_EQ(messageHash(a), messageHash(b));
}

TEST(WireEquality, ValuesCompareFieldByFieldAndUnknownBytesByBytes) {
  LattixSearchRequest a;
  a.set_owner_id("owner");
  a.add_group_ids("g1");
  a.add_group_ids("g2");
  a.add_query_embedding(0.5f);
  LattixSearchRequest b = a;
  expectEqualAndSameHash(a, b);

  b.set_group_ids(0, "g2");
  b.set_group_ids(1, "g1");
  EXPECT_FALSE(a == b) << "lists compare in order";

  // The same unknown record makes no difference; a different one does.
  const auto withUnknown = [](const char* hex) {
    return testing::decodedFromHex<LattixSearchRequest>(std::string("1a 01 41 ") + hex);
  };
  expectEqualAndSameHash(withUnknown("68 01"), withUnknown("68 01"));
  EXPECT_FALSE(withUnknown("68 01") == withUnknown("68 02"));
  EXPECT_FALSE(withUnknown("68 01") == testing::decodedFromHex<LattixSearchRequest>("1a 01 41"));
}

TEST(WireEquality, NumbersCompareByValue) {
  LattixPartitionResult negativeZero;
  negativeZero.set_score(-0.0f);
  expectEqualAndSameHash(negativeZero, LattixPartitionResult());

  fleet::v1::CompleteResponse nan;
  nan.set_forced_fraction(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(nan == nan) << "NaN equals nothing, itself included";
}

TEST(WireEquality, PresenceAndOneofMembersTakePart) {
  LattixGraphQueryResponse unset, emptyStats;
  emptyStats.mutable_stats();
  EXPECT_FALSE(unset == emptyStats);
  LattixGraphQueryResponse otherStats;
  otherStats.mutable_stats()->set_entity_count(1);
  EXPECT_FALSE(emptyStats == otherStats);

  LattixSessionMessage ping, pong, none;
  ping.mutable_ping();
  pong.mutable_pong();
  EXPECT_FALSE(ping == pong);
  EXPECT_FALSE(ping == none);
  LattixSessionMessage anotherPing;
  anotherPing.mutable_ping();
  expectEqualAndSameHash(ping, anotherPing);
}

TEST(WireEquality, MessagesOfDifferentTypesDiffer) {
  // Both encode to zero bytes, yet they are not the same value.
  EXPECT_FALSE(messagesEqual(LattixSessionPing(), LattixSessionPong()));
  EXPECT_FALSE(messagesEqual(HeartbeatRequest(), fleet::v1::ListAdaptersRequest()));
}

TEST(WireEquality, MessagesServeAsKeysOfHashedSets) {
  std::unordered_set<RegisterRequest, MessageHash, MessageEqual> seen;
  RegisterRequest request;
  request.set_host("127.0.0.1");
  seen.insert(request);
  seen.insert(request);
  request.set_grpc_port(1);
  seen.insert(request);
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace tunk::wire
