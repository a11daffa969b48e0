// Any JSON value as a plain, comparable value: the app-defined payloads of
// the stack's records.
//
// An app turns its typed value into a KyrJSONValue to file it (`encoding`)
// and a stored value back into its type (`decode`). Both go through JSON
// text written with `encoder()`: compact, keys sorted, "/" unescaped, dates
// as ISO 8601 UTC with whole seconds, shortest numbers (2.0 is written 2),
// non-finite numbers refused. So one value always gives the same bytes.
//
// Equality is structural: integer 2 and number 2.0 differ; numbers compare
// as doubles (0.0 == -0.0); texts, object keys included, compare under
// Unicode canonical equivalence; objects compare whatever their entry order.
// Hashing agrees with equality. Values are independent copies; safe to share
// read-only between threads.
#pragma once

#include "platform/json/Json.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kyr {

class KyrJSONValue {
 public:
  using Array = std::vector<KyrJSONValue>;
  using Object = std::map<std::string, KyrJSONValue>;
  // The cases, in declaration order: null, bool, integer, number, string,
  // array, object.
  using Storage = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object>;

  KyrJSONValue() : storage_(nullptr) {}
  KyrJSONValue(std::nullptr_t) : storage_(nullptr) {}
  KyrJSONValue(bool value) : storage_(value) {}
  KyrJSONValue(std::int64_t value) : storage_(value) {}
  KyrJSONValue(int value) : storage_(std::int64_t{value}) {}
  KyrJSONValue(double value) : storage_(value) {}
  KyrJSONValue(std::string value) : storage_(std::move(value)) {}
  KyrJSONValue(const char* value) : storage_(std::string(value)) {}
  KyrJSONValue(Array value) : storage_(std::move(value)) {}
  KyrJSONValue(Object value) : storage_(std::move(value)) {}

  const Storage& storage() const noexcept { return storage_; }

  bool isNull() const noexcept { return std::holds_alternative<std::nullptr_t>(storage_); }
  // The payload of that case, or nullptr for another case.
  template <class Case>
  const Case* as() const noexcept {
    return std::get_if<Case>(&storage_);
  }

  // The coders that every conversion uses.
  static const platform::json::WriteOptions& encoder();
  static const platform::json::ReadOptions& decoder();

  // `value` written with encoder() and read back. Throws EncodeError (a
  // number that is not finite) or the value's own encoding failure.
  template <class T>
  static KyrJSONValue encoding(const T& value) {
    return platform::json::decode<KyrJSONValue>(platform::json::encode(value, encoder()), decoder());
  }

  // This value written with encoder() and read as T. Throws DecodeError when
  // the value does not have T's shape.
  template <class T>
  T decode() const {
    return platform::json::decode<T>(platform::json::encode(*this, encoder()), decoder());
  }

  // null, then bool, then integer (a whole number within 64 bits, so 1.0 is
  // integer 1), then number, string, array, object.
  static KyrJSONValue decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;

  friend bool operator==(const KyrJSONValue& a, const KyrJSONValue& b);

  std::size_t hash() const;

 private:
  Storage storage_;
};

}  // namespace kyr

template <>
struct std::hash<kyr::KyrJSONValue> {
  std::size_t operator()(const kyr::KyrJSONValue& value) const { return value.hash(); }
};
