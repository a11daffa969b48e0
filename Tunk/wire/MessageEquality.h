// Value equality and hashing of schema messages.
//
// Protobuf's C++ messages have neither. Two messages are equal when they are
// of the same type, every field is equal and their kept unknown fields are
// equal byte for byte. Fields compare in field-number order: numbers by value
// (so 0.0 equals -0.0 and NaN equals nothing), texts and bytes by content,
// lists by length and then element by element, message fields when both are
// absent or both present and equal, a oneof when the same member is set with
// equal values. The hash walks the fields the encoder writes and then the
// unknown bytes, so equal messages hash equal.
//
// Including this header also gives every lattix.v1 and fleet.v1 message an
// `==` (found by argument-dependent lookup). All functions are pure and safe
// from any thread.
#pragma once

#include <google/protobuf/message.h>

#include <concepts>
#include <cstddef>

namespace tunk::wire {

// Whether `a` and `b` are the same message value; false for messages of
// different types.
bool messagesEqual(const google::protobuf::Message& a, const google::protobuf::Message& b);

// A hash that agrees with messagesEqual. The numbers themselves may change
// between builds.
std::size_t messageHash(const google::protobuf::Message& message);

// Function objects for unordered containers of messages.
struct MessageHash {
  std::size_t operator()(const google::protobuf::Message& message) const { return messageHash(message); }
};
struct MessageEqual {
  bool operator()(const google::protobuf::Message& a, const google::protobuf::Message& b) const {
    return messagesEqual(a, b);
  }
};

// Equality of two messages of one schema type, as messagesEqual.
template <std::derived_from<google::protobuf::Message> M>
bool operator==(const M& a, const M& b) {
  return messagesEqual(a, b);
}

}  // namespace tunk::wire

// One operator, declared in each package so that lookup finds it by the
// message's own namespace without two candidates competing.
namespace lattix::v1 {
using tunk::wire::operator==;
}  // namespace lattix::v1

namespace fleet::v1 {
using tunk::wire::operator==;
}  // namespace fleet::v1
