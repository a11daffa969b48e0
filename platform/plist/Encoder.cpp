#include "platform/plist/Encoder.h"

#include "platform/json/Errors.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace platform::plist {
namespace {

using platform::json::EncodeError;

}  // namespace

void Encoder::null() { throw EncodeError("A property list cannot hold an absent value."); }

void Encoder::boolean(bool value) {
  put(Kind::scalar, [&](detail::BinaryWriter& writer) { return writer.boolean(value); });
}

// An integer with its top bit set is written as 8 bytes, which readers take
// as negative: the two's complement bits are the signed value.
void Encoder::integer(std::int64_t value) {
  put(Kind::scalar, [&](detail::BinaryWriter& writer) { return writer.integer(static_cast<std::uint64_t>(value)); });
}

void Encoder::unsignedInteger(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw EncodeError("The number " + std::to_string(value) + " does not fit a property-list integer.");
  }
  integer(static_cast<std::int64_t>(value));
}

void Encoder::number(double value) {
  if (!std::isfinite(value)) throw EncodeError("A property list cannot hold a number that is not finite.");
  put(Kind::scalar, [&](detail::BinaryWriter& writer) { return writer.real(value); });
}

void Encoder::number(float value) { number(static_cast<double>(value)); }

void Encoder::string(std::string_view value) {
  if (value.find('\0') != std::string_view::npos) {
    throw EncodeError("A property-list text cannot hold a NUL character.");
  }
  put(Kind::scalar, [&](detail::BinaryWriter& writer) { return writer.string(value); });
}

void Encoder::timestamp(platform::time::Timestamp value) {
  using namespace std::chrono;
  const auto sinceReference = duration_cast<microseconds>(value - platform::time::referenceDate);
  const auto seconds = floor<std::chrono::seconds>(sinceReference);
  const auto micros = (sinceReference - seconds).count();
  if (seconds.count() < std::numeric_limits<std::int32_t>::min() ||
      seconds.count() > std::numeric_limits<std::int32_t>::max()) {
    throw EncodeError("The date lies outside the range of property-list dates.");
  }
  // Whole seconds and microseconds, summed as the property-list library
  // reading the file back sums them.
  const double when = static_cast<double>(seconds.count()) + static_cast<double>(micros) / 1000000;
  put(Kind::scalar, [&](detail::BinaryWriter& writer) { return writer.date(when); });
}

void Encoder::data(std::span<const std::byte> bytes) {
  put(Kind::scalar, [&](detail::BinaryWriter& writer) { return writer.data(bytes); });
}

KeyedEncoder Encoder::object() {
  if (!written_ || writtenKind_ != Kind::dictionary) {
    put(Kind::dictionary, [](detail::BinaryWriter& writer) { return writer.dictionary(); });
  }
  return KeyedEncoder(*writer_, *written_);
}

ArrayEncoder Encoder::array() {
  if (!written_ || writtenKind_ != Kind::array) {
    put(Kind::array, [](detail::BinaryWriter& writer) { return writer.array(); });
  }
  return ArrayEncoder(*writer_, *written_);
}

Encoder KeyedEncoder::member(std::string_view key) {
  if (key.find('\0') != std::string_view::npos) {
    throw EncodeError("A property-list key cannot hold a NUL character.");
  }
  return Encoder(*writer_, dictionary_, std::string(key));
}

}  // namespace platform::plist
