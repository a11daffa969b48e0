// The protobuf binary coding of call messages, with the stack's error texts.
//
// Both sides of every lattix.v1 and fleet.v1 call encode and decode through
// these functions, so a message that cannot cross the wire fails the same way
// on a client and on a server:
//   - decoding: INVALID_ARGUMENT, "Can't deserialize to message of type T."
//   - encoding: INVALID_ARGUMENT, "Can't serialize message of type T."
// where T is the message's type name in the stack's naming, the package's
// components capitalised and joined by "_" before the message name
// ("Lattix_V1_LattixSearchRequest" for lattix.v1.LattixSearchRequest).
// All functions are pure and safe from any thread.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <grpcpp/support/byte_buffer.h>

#include <string>

namespace tunk::wire {

// "Lattix_V1_RegisterRequest" for "lattix.v1.RegisterRequest".
std::string wireTypeName(const google::protobuf::Descriptor& descriptor);

// Whether every string field of `message`, nested messages included, holds
// well-formed UTF-8. Decoding refuses such text, so it must not be sent.
bool holdsValidUtf8(const google::protobuf::Message& message);

// The binary encoding of `message` as one buffer. Throws RpcError when the
// message cannot be encoded: a string field that is not UTF-8, or a message
// larger than the encoding allows (2 GiB).
grpc::ByteBuffer encodeMessage(const google::protobuf::Message& message);

// Replaces `into` with the message decoded from `bytes`. Throws RpcError when
// the bytes are not a valid encoding of that type (truncated or malformed
// records, text that is not UTF-8, nesting deeper than 100 levels); `into` is
// then cleared, never left partly decoded.
void decodeMessage(const grpc::ByteBuffer& bytes, google::protobuf::Message& into);

template <class M>
M decodeMessage(const grpc::ByteBuffer& bytes) {
  M message;
  decodeMessage(bytes, message);
  return message;
}

}  // namespace tunk::wire
