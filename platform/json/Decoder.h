// Reading typed values from parsed JSON, strictly.
//
// A Decoder is a view of one JSON value and knows its coding path, so that
// every failure names where it happened (DecodeError, Errors.h). Reads are
// strict: an integer refuses 2.5 and 300 for an 8-bit type, a string refuses
// a number, a boolean refuses 0 and 1. A record declares its fields once, in
// a static member function
//
//   static KyrPorts decode(const platform::json::Decoder& in) {
//     auto object = in.object();
//     return {object.required<std::int64_t>("http"), object.required<std::int64_t>("grpc")};
//   }
//
// where `required` fails on a missing key (keyNotFound) or a null
// (valueNotFound), and `optional` reads a missing key and a null alike as
// absent. Keys a record does not read are ignored. Types that cannot carry a
// member specialise platform::json::Codec (Codec.h). The top-level entry is
// platform::json::decode (Json.h).
//
// A Decoder is a small handle into a parsed document, which must outlive it;
// the coding path is worked out only when a failure is reported. Decoders
// only read, so several threads may decode one document at once.
#pragma once

#include "platform/json/CodecFwd.h"
#include "platform/json/Options.h"
#include "platform/time/Timestamp.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::json {


class KeyedDecoder;
class ArrayDecoder;

class Decoder {
 public:
  // The top-level value of a document; both must outlive the decoder.
  Decoder(const nlohmann::json& value, const ReadOptions& options);

  bool isNull() const;
  bool isObject() const;
  bool isArray() const;
  bool isString() const;
  bool isNumber() const;
  bool isBoolean() const;

  // Primitive reads. A null fails with valueNotFound, another JSON type with
  // typeMismatch naming the type by the names our error messages use
  // ("Bool", "String", "Int", "Int32", "UInt64", "Double", "Float", ...;
  // clients match on these texts), a number out of the
  // type's range or with a fraction where a whole number is needed with
  // dataCorrupted.
  bool boolean() const;
  std::string string() const;
  std::int64_t int64(std::string_view typeName = "Int") const;
  std::uint64_t uint64(std::string_view typeName = "UInt64") const;
  double number() const;
  float float32() const;
  // A point in time in the options' date strategy.
  platform::time::Timestamp timestamp() const;

  // This value as an object or an array; anything else fails with
  // typeMismatch ("Dictionary<String, Any>" or "Array<Any>").
  KeyedDecoder object() const;
  ArrayDecoder array() const;

  // Reads this value through the Codec of T.
  template <class T>
  T decode() const {
    return Codec<T>::decode(*this);
  }

  // Failures at this value's coding path.
  [[noreturn]] void failCorrupted(std::string description) const;
  [[noreturn]] void failTypeMismatch(std::string_view typeName) const;
  [[noreturn]] void failValueNotFound() const;

  // The keys and array positions from the top, joined with ".".
  std::string codingPath() const;

  const nlohmann::json& raw() const noexcept { return *value_; }
  const ReadOptions& options() const noexcept { return *options_; }

 private:
  friend class KeyedDecoder;
  friend class ArrayDecoder;

  Decoder(const nlohmann::json& root, const nlohmann::json& value, const ReadOptions& options)
      : root_(&root), value_(&value), options_(&options) {}

  Decoder child(const nlohmann::json& value) const { return Decoder(*root_, value, *options_); }

  // Fails unless this value is not null and `isWantedType`.
  void expect(bool isWantedType, std::string_view typeName) const;

  const nlohmann::json* root_;
  const nlohmann::json* value_;
  const ReadOptions* options_;
};

class KeyedDecoder {
 public:
  // Whether the object has `key` (a null member counts as present).
  bool contains(std::string_view key) const;

  // The member `key`; fails with keyNotFound when the object lacks it.
  Decoder member(std::string_view key) const;

  // The member `key` read as T; fails with keyNotFound when missing, and with
  // valueNotFound when it is null (unless T's codec reads null).
  template <class T>
  T required(std::string_view key) const {
    return member(key).template decode<T>();
  }

  // The member `key` read as T; a missing key and a null give nothing.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    auto value = find(key);
    if (!value || value->isNull()) return std::nullopt;
    return value->template decode<T>();
  }

  // The member `key` when the object has it (a null included).
  std::optional<Decoder> find(std::string_view key) const;

  // Calls `visit` with every member, in ascending key order.
  void forEach(const std::function<void(std::string_view key, const Decoder& value)>& visit) const;

  const Decoder& decoder() const noexcept { return object_; }

 private:
  friend class Decoder;
  explicit KeyedDecoder(const Decoder& object) : object_(object) {}

  Decoder object_;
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
  explicit ArrayDecoder(const Decoder& array) : array_(array) {}

  Decoder array_;
};

}  // namespace platform::json

// The built-in codecs, so that including this header is enough to write
// records.
#include "platform/json/Codec.h"  // IWYU pragma: export
