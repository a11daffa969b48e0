// Hexadecimal views of wire bytes for the wire tests.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/support/byte_buffer.h>

#include <string>
#include <string_view>
#include <vector>

#include "Tunk/wire/ProtobufCodec.h"

namespace tunk::wire::testing {

// "0a03616263" for the bytes 0A 03 61 62 63; spaces in `hex` are ignored.
std::string bytesFromHex(std::string_view hex);

std::string hexFromBytes(std::string_view bytes);

std::string bufferBytes(const grpc::ByteBuffer& buffer);

grpc::ByteBuffer bufferOf(const std::string& bytes);

// The bytes the wire layer sends for `message`, in hexadecimal.
std::string encodedHex(const google::protobuf::Message& message);

// `message` replaced by what the wire layer decodes from `hex`.
template <class M>
M decodedFromHex(std::string_view hex) {
  return decodeMessage<M>(bufferOf(bytesFromHex(hex)));
}

}  // namespace tunk::wire::testing
