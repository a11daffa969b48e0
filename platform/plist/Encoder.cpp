#include "platform/plist/Encoder.h"

#include "platform/json/Errors.h"

#include <plist/plist.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace platform::plist {
namespace {

using platform::json::EncodeError;

}  // namespace

void detail::NodeDeleter::operator()(RawNode node) const noexcept { plist_free(static_cast<plist_t>(node)); }

void Encoder::put(detail::RawNode node) {
  if (root_) {
    root_->reset(node);
  } else if (appends_) {
    plist_array_append_item(static_cast<plist_t>(container_), static_cast<plist_t>(node));
  } else {
    plist_dict_set_item(static_cast<plist_t>(container_), key_.c_str(), static_cast<plist_t>(node));
  }
  written_ = node;
}

void Encoder::null() { throw EncodeError("A property list cannot hold an absent value."); }

void Encoder::boolean(bool value) { put(plist_new_bool(value ? 1 : 0)); }

// libplist keeps every integer as 64 bits and writes one with its top bit
// set as an 8-byte integer, which readers take as negative: the two's
// complement bits are the signed value.
void Encoder::integer(std::int64_t value) { put(plist_new_uint(static_cast<std::uint64_t>(value))); }

void Encoder::unsignedInteger(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw EncodeError("The number " + std::to_string(value) + " does not fit a property-list integer.");
  }
  integer(static_cast<std::int64_t>(value));
}

void Encoder::number(double value) {
  if (!std::isfinite(value)) throw EncodeError("A property list cannot hold a number that is not finite.");
  put(plist_new_real(value));
}

void Encoder::number(float value) { number(static_cast<double>(value)); }

void Encoder::string(std::string_view value) {
  if (value.find('\0') != std::string_view::npos) {
    throw EncodeError("A property-list text cannot hold a NUL character.");
  }
  put(plist_new_string(std::string(value).c_str()));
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
  put(plist_new_date(static_cast<std::int32_t>(seconds.count()), static_cast<std::int32_t>(micros)));
}

void Encoder::data(std::span<const std::byte> bytes) {
  put(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

KeyedEncoder Encoder::object() {
  if (!written_ || plist_get_node_type(static_cast<plist_t>(written_)) != PLIST_DICT) put(plist_new_dict());
  return KeyedEncoder(written_);
}

ArrayEncoder Encoder::array() {
  if (!written_ || plist_get_node_type(static_cast<plist_t>(written_)) != PLIST_ARRAY) put(plist_new_array());
  return ArrayEncoder(written_);
}

Encoder KeyedEncoder::member(std::string_view key) {
  if (key.find('\0') != std::string_view::npos) {
    throw EncodeError("A property-list key cannot hold a NUL character.");
  }
  return Encoder(dictionary_, std::string(key));
}

}  // namespace platform::plist
