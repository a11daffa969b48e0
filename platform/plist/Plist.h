// The property-list codec of the whole tree: typed records to and from
// binary property lists ("bplist00"), written by our own streaming writer
// (byte for byte what libplist writes) and read through libplist.
//
//   std::string bytes = platform::plist::encode(record);   // bplist00…
//   auto back = platform::plist::decode<Record>(bytes);    // binary or XML
//
// Dates are property-list dates (seconds since 2001-01-01T00:00:00Z,
// microsecond precision), raw bytes are data, integers 64-bit signed.
// Encoding throws platform::json::EncodeError; decoding throws
// platform::json::DecodeError (bytes that are no property list at all fail
// with dataCorrupted at the top). How records declare their fields:
// Encoder.h, Decoder.h, Codec.h. Every function is safe to call from any
// thread on its own values.
#pragma once

#include "platform/json/Errors.h"
#include "platform/plist/Codec.h"

#include <string>
#include <string_view>

namespace platform::plist {

// A parsed property list; decoders read from it while it lives.
class Document {
 public:
  // Parses binary or XML bytes; throws DecodeError (dataCorrupted) for
  // anything else, an empty text included.
  explicit Document(std::string_view bytes);

  Decoder root() const { return Decoder(root_.get()); }

 private:
  detail::NodeHandle root_;
};

// The binary property list `writer` holds; throws EncodeError when it
// holds nothing.
std::string writeBinary(const detail::BinaryWriter& writer);

template <class T>
std::string encode(const T& value) {
  detail::BinaryWriter writer;
  Encoder(writer).encode(value);
  return writeBinary(writer);
}

template <class T>
T decode(std::string_view bytes) {
  Document document(bytes);
  return document.root().decode<T>();
}

}  // namespace platform::plist
