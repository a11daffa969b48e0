// Reading typed values from a parsed property list, strictly.
//
// The property-list Decoder has the same shape as the JSON Decoder
// (platform/json/Decoder.h), so one template can read a record from either:
// object() gives a KeyedDecoder with required<T>() (a missing key fails with
// keyNotFound) and optional<T>() (a missing key reads as absent; a property
// list has no null), array() an ArrayDecoder, decode<T>() goes through
// Codec<T>. Failures are platform::json::DecodeError, the one decoding error
// of the tree's coders, with the coding path and its four messages.
//
// Reads are strict about kinds: a string never reads as a number, a real
// with a fraction never reads as an integer, an integer outside the wanted
// type's range fails with dataCorrupted. An integer reads as a real. Every
// integer is taken as 64-bit signed, so an unsigned read refuses negative
// values.
//
// A Decoder is a small handle into a parsed tree (Document), which must
// outlive it. Decoders only read, so several threads may decode one tree.
#pragma once

#include "platform/plist/CodecFwd.h"
#include "platform/plist/detail/Node.h"
#include "platform/time/Timestamp.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::plist {

class KeyedDecoder;
class ArrayDecoder;

class Decoder {
 public:
  explicit Decoder(detail::RawNode node) : node_(node) {}

  bool isDictionary() const;
  bool isArray() const;

  bool boolean() const;
  std::string string() const;
  std::int64_t int64(std::string_view typeName = "Int") const;
  std::uint64_t uint64(std::string_view typeName = "UInt64") const;
  double number() const;
  float float32() const;
  platform::time::Timestamp timestamp() const;
  std::vector<std::byte> data() const;

  KeyedDecoder object() const;
  ArrayDecoder array() const;

  template <class T>
  T decode() const {
    return Codec<T>::decode(*this);
  }

  [[noreturn]] void failCorrupted(std::string description) const;
  [[noreturn]] void failTypeMismatch(std::string_view typeName) const;
  [[noreturn]] void failValueNotFound() const;

  // The keys and array positions from the top, joined with ".".
  std::string codingPath() const;

 private:
  detail::RawNode node_;
};

class KeyedDecoder {
 public:
  bool contains(std::string_view key) const;
  // The member `key`; fails with keyNotFound when the dictionary lacks it.
  Decoder member(std::string_view key) const;

  template <class T>
  T required(std::string_view key) const {
    return member(key).template decode<T>();
  }

  template <class T>
  std::optional<T> optional(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::nullopt;
    return value->template decode<T>();
  }

  std::optional<Decoder> find(std::string_view key) const;

  // Calls `visit` with every member, in the dictionary's order.
  void forEach(const std::function<void(std::string_view key, const Decoder& value)>& visit) const;

  std::size_t size() const;
  const Decoder& decoder() const noexcept { return dictionary_; }

 private:
  friend class Decoder;
  KeyedDecoder(const Decoder& decoder, detail::RawNode node) : dictionary_(decoder), node_(node) {}
  Decoder dictionary_;
  detail::RawNode node_;
};

class ArrayDecoder {
 public:
  std::size_t size() const;
  // The element at `index` (REQUIRES: index < size()).
  Decoder at(std::size_t index) const;

  template <class T>
  T element(std::size_t index) const {
    return at(index).template decode<T>();
  }

  const Decoder& decoder() const noexcept { return array_; }

 private:
  friend class Decoder;
  ArrayDecoder(const Decoder& decoder, detail::RawNode node) : array_(decoder), node_(node) {}
  Decoder array_;
  detail::RawNode node_;
};

}  // namespace platform::plist

#include "platform/plist/Codec.h"  // IWYU pragma: export
