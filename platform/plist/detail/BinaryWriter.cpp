#include "platform/plist/detail/BinaryWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform::plist::detail {
namespace {

constexpr std::uint8_t kInteger = 0x10;
constexpr std::uint8_t kReal = 0x20;
constexpr std::uint8_t kDate = 0x33;
constexpr std::uint8_t kData = 0x40;
constexpr std::uint8_t kAscii = 0x50;
constexpr std::uint8_t kUtf16 = 0x60;
constexpr std::uint8_t kArray = 0xA0;
constexpr std::uint8_t kDictionary = 0xD0;

// 1, 2, 3, 4 or 8: the bytes an unsigned value needs, as references and
// offsets take them.
std::size_t neededBytes(std::uint64_t value) {
  if (value <= 0xFF) return 1;
  if (value <= 0xFFFF) return 2;
  if (value <= 0xFFFFFF) return 3;
  if (value <= 0xFFFFFFFF) return 4;
  return 8;
}

void appendBigEndian(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = bytes; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// An integer object: its marker gives its width as a power of two, so three
// bytes become four.
void appendInteger(std::string& out, std::uint64_t value) {
  const auto bytes = neededBytes(value) == 3 ? 4 : neededBytes(value);
  out.push_back(static_cast<char>(kInteger | std::countr_zero(bytes)));
  appendBigEndian(out, value, bytes);
}

// A marker whose low nibble holds counts below 15; larger ones follow it as
// an integer.
void appendMarker(std::string& out, std::uint8_t marker, std::uint64_t count) {
  out.push_back(static_cast<char>(marker | (count < 15 ? count : 0x0F)));
  if (count >= 15) appendInteger(out, count);
}

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// UTF-16 code units of UTF-8 text; stops at the first byte that starts no
// sequence, as libplist's writer does.
std::vector<std::uint16_t> utf16(std::string_view text) {
  std::vector<std::uint16_t> units;
  units.reserve(text.size());
  const auto size = text.size();
  auto at = [&](std::size_t i) { return i < size ? static_cast<unsigned char>(text[i]) : 0u; };
  for (std::size_t i = 0; i < size;) {
    const unsigned c0 = at(i), c1 = at(i + 1), c2 = at(i + 2), c3 = at(i + 3);
    if (c0 >= 0xF0 && i + 3 < size && c1 >= 0x80 && c2 >= 0x80 && c3 >= 0x80) {
      const std::uint32_t point =
          ((((c0 & 7) << 18) + ((c1 & 0x3F) << 12) + ((c2 & 0x3F) << 6) + (c3 & 0x3F)) & 0x1FFFFF) - 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (point >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (point & 0x3FF)));
      i += 4;
    } else if (c0 >= 0xE0 && i + 2 < size && c1 >= 0x80 && c2 >= 0x80) {
      units.push_back(static_cast<std::uint16_t>(((c0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F)));
      i += 3;
    } else if (c0 >= 0xC0 && i + 1 < size && c1 >= 0x80) {
      units.push_back(static_cast<std::uint16_t>(((c0 & 0x1F) << 6) | (c1 & 0x3F)));
      i += 2;
    } else if (c0 < 0x80) {
      units.push_back(static_cast<std::uint16_t>(c0));
      i += 1;
    } else {
      break;
    }
  }
  return units;
}

std::string textBytes(std::string_view text) {
  std::string out;
  if (isAscii(text)) {
    appendMarker(out, kAscii, text.size());
    out.append(text);
    return out;
  }
  const auto units = utf16(text);
  appendMarker(out, kUtf16, units.size());
  for (const auto unit : units) appendBigEndian(out, unit, 2);
  return out;
}

std::string realBytes(double value) {
  std::string out;
  const auto narrow = static_cast<float>(value);
  if (static_cast<double>(narrow) == value) {
    out.push_back(static_cast<char>(kReal | 2));
    appendBigEndian(out, std::bit_cast<std::uint32_t>(narrow), 4);
  } else {
    out.push_back(static_cast<char>(kReal | 3));
    appendBigEndian(out, std::bit_cast<std::uint64_t>(value), 8);
  }
  return out;
}

}  // namespace

BinaryWriter::Index* BinaryWriter::BitsIndex::find(std::uint64_t bits) {
  if (2 * (used_ + 1) > slots_.size()) grow();
  // A 64-bit mix, so that numbers differing only in their high bits (floats
  // widened to doubles) spread over the slots.
  std::uint64_t hash = bits + 0x9E3779B97F4A7C15ull;
  hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9ull;
  hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EBull;
  hash ^= hash >> 31;
  const auto mask = slots_.size() - 1;
  for (auto at = hash & mask;; at = (at + 1) & mask) {
    auto& slot = slots_[at];
    if (slot.index == kNone) {
      slot.bits = bits;
      ++used_;
      return &slot.index;
    }
    if (slot.bits == bits) return &slot.index;
  }
}

void BinaryWriter::BitsIndex::grow() {
  std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots_.size()));
  old.swap(slots_);
  used_ = 0;
  for (const auto& slot : old) {
    if (slot.index != kNone) *find(slot.bits) = slot.index;
  }
}

BinaryWriter::Index BinaryWriter::add(std::string_view bytes) {
  objects_.push_back({false, payload_.size(), bytes.size()});
  payload_.append(bytes);
  return objects_.size() - 1;
}

template <class Bytes>
BinaryWriter::Index BinaryWriter::shared(BitsIndex& seen, std::uint64_t bits, Bytes&& bytes) {
  auto* held = seen.find(bits);
  if (*held == BitsIndex::kNone) *held = add(bytes());
  return *held;
}

BinaryWriter::Index BinaryWriter::text(std::unordered_map<std::string, Index>& seen, std::string_view value) {
  if (const auto found = seen.find(std::string(value)); found != seen.end()) return found->second;
  const auto index = add(textBytes(value));
  seen.emplace(std::string(value), index);
  return index;
}

BinaryWriter::Index BinaryWriter::boolean(bool value) {
  return shared(booleans_, value ? 1 : 0, [&] { return std::string(1, static_cast<char>(value ? 0x09 : 0x08)); });
}

BinaryWriter::Index BinaryWriter::integer(std::uint64_t bits) {
  return shared(integers_, bits, [&] {
    std::string bytes;
    appendInteger(bytes, bits);
    return bytes;
  });
}

BinaryWriter::Index BinaryWriter::real(double value) {
  return shared(reals_, std::bit_cast<std::uint64_t>(value), [&] { return realBytes(value); });
}

BinaryWriter::Index BinaryWriter::date(double seconds) {
  return shared(dates_, std::bit_cast<std::uint64_t>(seconds), [&] {
    std::string bytes(1, static_cast<char>(kDate));
    appendBigEndian(bytes, std::bit_cast<std::uint64_t>(seconds), 8);
    return bytes;
  });
}

BinaryWriter::Index BinaryWriter::string(std::string_view value) { return text(strings_, value); }

BinaryWriter::Index BinaryWriter::key(std::string_view value) { return text(keys_, value); }

BinaryWriter::Index BinaryWriter::data(std::span<const std::byte> bytes) {
  std::string out;
  appendMarker(out, kData, bytes.size());
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return add(std::move(out));
}

BinaryWriter::Index BinaryWriter::container(bool dictionary) {
  objects_.push_back({true, containers_.size(), 0});
  containers_.push_back({dictionary, {}, {}});
  return objects_.size() - 1;
}

BinaryWriter::Index BinaryWriter::array() { return container(false); }

BinaryWriter::Index BinaryWriter::dictionary() { return container(true); }

void BinaryWriter::append(Index array, Index element) {
  containers_[objects_[array].at].members.push_back(element);
}

void BinaryWriter::insert(Index dictionary, Index key, Index value) {
  auto& container = containers_[objects_[dictionary].at];
  container.keys.push_back(key);
  container.members.push_back(value);
}

std::string BinaryWriter::finish() const {
  const auto count = static_cast<std::uint64_t>(objects_.size());
  const auto referenceBytes = neededBytes(count);
  std::string out = "bplist00";
  out.reserve(8 + payload_.size() + count * (referenceBytes + 8) + 32);
  std::vector<std::uint64_t> offsets;
  offsets.reserve(objects_.size());
  for (const auto& object : objects_) {
    offsets.push_back(out.size());
    if (!object.container) {
      out.append(payload_, object.at, object.size);
      continue;
    }
    const auto& container = containers_[object.at];
    appendMarker(out, container.dictionary ? kDictionary : kArray, container.members.size());
    for (const auto key : container.keys) appendBigEndian(out, key, referenceBytes);
    for (const auto member : container.members) appendBigEndian(out, member, referenceBytes);
  }
  const std::uint64_t tableOffset = out.size();
  const auto offsetBytes = neededBytes(tableOffset);
  for (const auto offset : offsets) appendBigEndian(out, offset, offsetBytes);
  out.append(6, '\0');
  out.push_back(static_cast<char>(offsetBytes));
  out.push_back(static_cast<char>(referenceBytes));
  appendBigEndian(out, count, 8);
  appendBigEndian(out, 0, 8);
  appendBigEndian(out, tableOffset, 8);
  return out;
}

}  // namespace platform::plist::detail
