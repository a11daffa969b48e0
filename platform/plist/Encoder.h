// Writing values as a property list.
//
// The property-list Encoder has the same shape as the JSON Encoder
// (platform/json/Encoder.h): object() gives a KeyedEncoder whose field()
// leaves an absent std::optional out, array() an ArrayEncoder, encode<T>()
// goes through Codec<T>. A record can therefore write its keys once, in a
// template over the encoder type, and offer both forms:
//
//   template <class Out> void encodeFields(const Document& d, Out& out) {
//     out.object().field("id", d.id).field("created_at", d.createdAt);
//   }
//   void Document::encode(platform::json::Encoder& out) const { encodeFields(*this, out); }
//   void Document::encode(platform::plist::Encoder& out) const { encodeFields(*this, out); }
//
// What differs is the value forms: a timestamp is a property-list date, raw
// bytes (std::vector<std::byte>) are property-list data, every integer is a
// 64-bit signed integer. A property list has no null: writing one, an
// unsigned number above the signed 64-bit range, a number that is not
// finite or a text holding a NUL character throws
// platform::json::EncodeError.
//
// Encoders are cheap handles into the tree being built; write one value or
// member completely before the next one. Not thread-safe; one tree per
// thread.
#pragma once

#include "platform/plist/CodecFwd.h"
#include "platform/plist/detail/Node.h"
#include "platform/time/Timestamp.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::plist {

class KeyedEncoder;
class ArrayEncoder;

class Encoder {
 public:
  // An encoder whose value becomes the root held by `root`.
  explicit Encoder(detail::NodeHandle& root) : root_(&root) {}

  void null();  // always throws: a property list cannot hold one
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsignedInteger(std::uint64_t value);
  void number(double value);
  void number(float value);
  void string(std::string_view value);
  void timestamp(platform::time::Timestamp value);
  void data(std::span<const std::byte> bytes);

  KeyedEncoder object();
  ArrayEncoder array();

  template <class T>
  void encode(const T& value) {
    Codec<T>::encode(*this, value);
  }

 private:
  friend class KeyedEncoder;
  friend class ArrayEncoder;
  Encoder(detail::RawNode container, std::string key) : container_(container), key_(std::move(key)) {}
  explicit Encoder(detail::RawNode array) : container_(array), appends_(true) {}

  // Places `node` where this encoder writes and remembers it.
  void put(detail::RawNode node);

  detail::NodeHandle* root_ = nullptr;
  detail::RawNode container_ = nullptr;  // a dictionary (key_) or an array (appends_)
  std::string key_;
  bool appends_ = false;
  detail::RawNode written_ = nullptr;
};

class KeyedEncoder {
 public:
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
  explicit KeyedEncoder(detail::RawNode dictionary) : dictionary_(dictionary) {}
  detail::RawNode dictionary_;
};

class ArrayEncoder {
 public:
  template <class T>
  ArrayEncoder& element(const T& value) {
    next().encode(value);
    return *this;
  }

  // The encoder of a new last element.
  Encoder next() { return Encoder(array_); }

 private:
  friend class Encoder;
  explicit ArrayEncoder(detail::RawNode array) : array_(array) {}
  detail::RawNode array_;
};

}  // namespace platform::plist

#include "platform/plist/Codec.h"  // IWYU pragma: export
