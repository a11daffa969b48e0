// Writing values as JSON.
//
// An Encoder writes one JSON value: a primitive, an object (through a
// KeyedEncoder) or an array (through an ArrayEncoder). A record declares its
// fields once, in a member function
//
//   void encode(platform::json::Encoder& out) const {
//     out.object().field("http", http).field("grpc", grpc).field("note", note);
//   }
//
// where an absent std::optional field is left out. Types that cannot carry a
// member (enums, foreign types) specialise platform::json::Codec instead
// (Codec.h). The top-level entry is platform::json::encode (Json.h).
//
// Encoders are cheap handles into the document being built; write one value
// or member completely before starting the next one. Not thread-safe; one
// document per thread.
#pragma once

#include "platform/json/CodecFwd.h"
#include "platform/json/Options.h"
#include "platform/time/Timestamp.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace platform::json {

namespace detail {
struct Node;
}


class KeyedEncoder;
class ArrayEncoder;

class Encoder {
 public:
  Encoder(detail::Node& target, const WriteOptions& options) : node_(&target), options_(&options) {}

  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsignedInteger(std::uint64_t value);
  void number(double value);  // shortest double form: 2.0 is written 2
  void number(float value);   // shortest float form: 0.1f is written 0.1
  void string(std::string_view value);
  // A point in time, in the options' date strategy.
  void timestamp(platform::time::Timestamp value);
  // Any parsed JSON value, copied as it is.
  void raw(const nlohmann::json& value);

  KeyedEncoder object();
  ArrayEncoder array();

  // Writes `value` through its Codec.
  template <class T>
  void encode(const T& value) {
    Codec<T>::encode(*this, value);
  }

  const WriteOptions& options() const noexcept { return *options_; }

 private:
  detail::Node* node_;
  const WriteOptions* options_;
};

class KeyedEncoder {
 public:
  // Writes the member `key` with `value`; each key once per object.
  template <class T>
  KeyedEncoder& field(std::string_view key, const T& value) {
    member(key).encode(value);
    return *this;
  }

  // Writes the member only when `value` is present.
  template <class T>
  KeyedEncoder& field(std::string_view key, const std::optional<T>& value) {
    if (value) member(key).encode(*value);
    return *this;
  }

  // The encoder of a new member `key`, to write its value by hand.
  Encoder member(std::string_view key);

 private:
  friend class Encoder;
  KeyedEncoder(detail::Node& object, const WriteOptions& options) : node_(&object), options_(&options) {}

  detail::Node* node_;
  const WriteOptions* options_;
};

class ArrayEncoder {
 public:
  template <class T>
  ArrayEncoder& element(const T& value) {
    next().encode(value);
    return *this;
  }

  // The encoder of a new last element, to write its value by hand.
  Encoder next();

 private:
  friend class Encoder;
  ArrayEncoder(detail::Node& array, const WriteOptions& options) : node_(&array), options_(&options) {}

  detail::Node* node_;
  const WriteOptions* options_;
};

}  // namespace platform::json

// The built-in codecs, so that including this header is enough to write
// records.
#include "platform/json/Codec.h"  // IWYU pragma: export
