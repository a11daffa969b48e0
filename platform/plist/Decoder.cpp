#include "platform/plist/Decoder.h"

#include "platform/json/Errors.h"

#include <plist/plist.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace platform::plist {
namespace {

using platform::json::DecodeError;

plist_t raw(detail::RawNode node) { return static_cast<plist_t>(node); }

// libplist hands out keys and iterators allocated with malloc.
struct FreeDeleter {
  void operator()(void* memory) const noexcept { std::free(memory); }
};

}  // namespace

bool Decoder::isDictionary() const { return plist_get_node_type(raw(node_)) == PLIST_DICT; }
bool Decoder::isArray() const { return plist_get_node_type(raw(node_)) == PLIST_ARRAY; }

bool Decoder::boolean() const {
  if (plist_get_node_type(raw(node_)) != PLIST_BOOLEAN) failTypeMismatch("Bool");
  std::uint8_t value = 0;
  plist_get_bool_val(raw(node_), &value);
  return value != 0;
}

std::string Decoder::string() const {
  const auto type = plist_get_node_type(raw(node_));
  if (type != PLIST_STRING && type != PLIST_KEY) failTypeMismatch("String");
  if (type == PLIST_KEY) {
    char* key = nullptr;
    plist_get_key_val(raw(node_), &key);
    std::unique_ptr<char, FreeDeleter> owned(key);
    return key ? std::string(key) : std::string();
  }
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(raw(node_), &length);
  return text ? std::string(text, length) : std::string();
}

std::int64_t Decoder::int64(std::string_view typeName) const {
  const auto type = plist_get_node_type(raw(node_));
  if (type == PLIST_REAL) {
    double value = 0;
    plist_get_real_val(raw(node_), &value);
    if (!std::isfinite(value) || std::trunc(value) != value || value < -9.223372036854775808e18 ||
        value >= 9.223372036854775808e18) {
      failCorrupted("Parsed property-list number <" + std::to_string(value) + "> does not fit in " +
                    std::string(typeName) + ".");
    }
    return static_cast<std::int64_t>(value);
  }
  if (type != PLIST_UINT) failTypeMismatch(typeName);
  std::uint64_t bits = 0;
  plist_get_uint_val(raw(node_), &bits);
  return static_cast<std::int64_t>(bits);
}

std::uint64_t Decoder::uint64(std::string_view typeName) const {
  const auto value = int64(typeName);
  if (value < 0) {
    failCorrupted("The number " + std::to_string(value) + " does not fit in " + std::string(typeName) + ".");
  }
  return static_cast<std::uint64_t>(value);
}

double Decoder::number() const {
  const auto type = plist_get_node_type(raw(node_));
  if (type == PLIST_UINT) return static_cast<double>(int64("Double"));
  if (type != PLIST_REAL) failTypeMismatch("Double");
  double value = 0;
  plist_get_real_val(raw(node_), &value);
  return value;
}

float Decoder::float32() const {
  const auto type = plist_get_node_type(raw(node_));
  if (type != PLIST_REAL && type != PLIST_UINT) failTypeMismatch("Float");
  const double value = number();
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
    failCorrupted("Parsed property-list number <" + std::to_string(value) + "> does not fit in Float.");
  }
  return static_cast<float>(value);
}

platform::time::Timestamp Decoder::timestamp() const {
  if (plist_get_node_type(raw(node_)) != PLIST_DATE) failTypeMismatch("Date");
  std::int32_t seconds = 0;
  std::int32_t micros = 0;
  plist_get_date_val(raw(node_), &seconds, &micros);
  return platform::time::Timestamp(platform::time::referenceDate) +
         std::chrono::duration_cast<platform::time::Timestamp::duration>(std::chrono::seconds(seconds) +
                                                                          std::chrono::microseconds(micros));
}

std::vector<std::byte> Decoder::data() const {
  if (plist_get_node_type(raw(node_)) != PLIST_DATA) failTypeMismatch("Data");
  std::uint64_t length = 0;
  const char* bytes = plist_get_data_ptr(raw(node_), &length);
  const auto* begin = reinterpret_cast<const std::byte*>(bytes);
  return bytes ? std::vector<std::byte>(begin, begin + length) : std::vector<std::byte>();
}

KeyedDecoder Decoder::object() const {
  if (!isDictionary()) failTypeMismatch("Dictionary<String, Any>");
  return KeyedDecoder(*this, node_);
}

ArrayDecoder Decoder::array() const {
  if (!isArray()) failTypeMismatch("Array<Any>");
  return ArrayDecoder(*this, node_);
}

void Decoder::failCorrupted(std::string description) const {
  throw DecodeError::dataCorrupted(codingPath(), std::move(description));
}

void Decoder::failTypeMismatch(std::string_view typeName) const {
  throw DecodeError::typeMismatch(codingPath(), std::string(typeName));
}

void Decoder::failValueNotFound() const { throw DecodeError::valueNotFound(codingPath()); }

std::string Decoder::codingPath() const {
  std::string path;
  for (plist_t node = raw(node_); node;) {
    plist_t parent = plist_get_parent(node);
    if (!parent) break;
    std::string step;
    if (plist_get_node_type(parent) == PLIST_ARRAY) {
      step = std::to_string(plist_array_get_item_index(node));
    } else if (plist_get_node_type(parent) == PLIST_DICT) {
      char* key = nullptr;
      plist_dict_get_item_key(node, &key);
      std::unique_ptr<char, FreeDeleter> owned(key);
      if (key) step = key;
    }
    path = path.empty() ? step : step + "." + path;
    node = parent;
  }
  return path;
}

bool KeyedDecoder::contains(std::string_view key) const { return find(key).has_value(); }

std::optional<Decoder> KeyedDecoder::find(std::string_view key) const {
  plist_t item = plist_dict_get_item(raw(node_), std::string(key).c_str());
  if (!item) return std::nullopt;
  return Decoder(item);
}

Decoder KeyedDecoder::member(std::string_view key) const {
  auto value = find(key);
  if (!value) throw DecodeError::keyNotFound(dictionary_.codingPath(), std::string(key));
  return *value;
}

void KeyedDecoder::forEach(const std::function<void(std::string_view, const Decoder&)>& visit) const {
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(raw(node_), &iterator);
  std::unique_ptr<void, FreeDeleter> ownedIterator(iterator);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(raw(node_), iterator, &key, &value);
    std::unique_ptr<char, FreeDeleter> ownedKey(key);
    if (!value) break;
    visit(key ? std::string_view(key) : std::string_view(), Decoder(value));
  }
}

std::size_t KeyedDecoder::size() const { return plist_dict_get_size(raw(node_)); }

std::size_t ArrayDecoder::size() const { return plist_array_get_size(raw(node_)); }

Decoder ArrayDecoder::at(std::size_t index) const {
  return Decoder(plist_array_get_item(raw(node_), static_cast<std::uint32_t>(index)));
}

}  // namespace platform::plist
