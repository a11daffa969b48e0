// Hexadecimal views of wire bytes for the wire tests.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/support/byte_buffer.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Tunk/wire/ProtobufCodec.h"

namespace tunk::wire::testing {

// "0a03616263" for the bytes 0A 03 61 62 63; spaces in `hex` are ignored.
inline std::string bytesFromHex(std::string_view hex) {
  std::string bytes;
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (digit < 0 || digit > 15) throw std::invalid_argument("not hex: " + std::string(hex));
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  return bytes;
}

inline std::string hexFromBytes(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

inline std::string bufferBytes(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string bytes;
  if (!buffer.Dump(&slices).ok()) return bytes;
  for (const grpc::Slice& slice : slices)
    bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  return bytes;
}

inline grpc::ByteBuffer bufferOf(const std::string& bytes) {
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

// The bytes the wire layer sends for `message`, in hexadecimal.
inline std::string encodedHex(const google::protobuf::Message& message) {
  return hexFromBytes(bufferBytes(encodeMessage(message)));
}

// `message` replaced by what the wire layer decodes from `hex`.
template <class M>
M decodedFromHex(std::string_view hex) {
  return decodeMessage<M>(bufferOf(bytesFromHex(hex)));
}

}  // namespace tunk::wire::testing
