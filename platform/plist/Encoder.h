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
// Encoders are cheap handles into the property list being written, which
// takes values in the tree's order: write one value per encoder, and each
// value or member completely before the next one. Not thread-safe; one
// property list per thread.
#pragma once

#include "platform/plist/CodecFwd.h"
#include "platform/plist/detail/BinaryWriter.h"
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
  // An encoder whose value becomes the root of `writer`'s property list.
  explicit Encoder(detail::BinaryWriter& writer) : writer_(&writer) {}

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
  using Index = detail::BinaryWriter::Index;
  enum class Place { root, member, element };
  enum class Kind { scalar, dictionary, array };

  Encoder(detail::BinaryWriter& writer, Index dictionary, std::string key)
      : writer_(&writer), place_(Place::member), container_(dictionary), key_(std::move(key)) {}
  Encoder(detail::BinaryWriter& writer, Index array) : writer_(&writer), place_(Place::element), container_(array) {}

  // Writes the value `make` adds to the writer where this encoder writes:
  // a member's key first, then the value.
  template <class Make>
  void put(Kind kind, Make&& make) {
    const auto key = place_ == Place::member ? writer_->key(key_) : Index{0};
    written_ = make(*writer_);
    writtenKind_ = kind;
    if (place_ == Place::member) writer_->insert(container_, key, *written_);
    if (place_ == Place::element) writer_->append(container_, *written_);
  }

  detail::BinaryWriter* writer_;
  Place place_ = Place::root;
  Index container_ = 0;  // a dictionary (member) or an array (element)
  std::string key_;
  std::optional<Index> written_;
  Kind writtenKind_ = Kind::scalar;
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
  KeyedEncoder(detail::BinaryWriter& writer, detail::BinaryWriter::Index dictionary)
      : writer_(&writer), dictionary_(dictionary) {}
  detail::BinaryWriter* writer_;
  detail::BinaryWriter::Index dictionary_;
};

class ArrayEncoder {
 public:
  template <class T>
  ArrayEncoder& element(const T& value) {
    next().encode(value);
    return *this;
  }

  // The encoder of a new last element.
  Encoder next() { return Encoder(*writer_, array_); }

 private:
  friend class Encoder;
  ArrayEncoder(detail::BinaryWriter& writer, detail::BinaryWriter::Index array) : writer_(&writer), array_(array) {}
  detail::BinaryWriter* writer_;
  detail::BinaryWriter::Index array_;
};

}  // namespace platform::plist

#include "platform/plist/Codec.h"  // IWYU pragma: export
