#include "platform/plist/detail/KeyCheck.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::plist::detail {
namespace {

constexpr std::size_t headerSize = 8;   // "bplist00"
constexpr std::size_t trailerSize = 32;

// The parts of the file the check walks, every read bounds-checked.
class BinaryList {
 public:
  explicit BinaryList(std::string_view bytes) : bytes_(bytes) {}

  bool readTrailer() {
    if (bytes_.size() < headerSize + trailerSize) return false;
    const std::size_t trailer = bytes_.size() - trailerSize;
    offsetSize_ = byte(trailer + 6);
    referenceSize_ = byte(trailer + 7);
    const auto objects = bigEndian(trailer + 8, 8);
    const auto table = bigEndian(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8 || !objects || !table) {
      return false;
    }
    objectCount_ = *objects;
    tableOffset_ = *table;
    return tableOffset_ < trailer && objectCount_ <= (trailer - tableOffset_) / offsetSize_;
  }

  std::uint64_t objectCount() const { return objectCount_; }

  std::optional<std::uint64_t> objectOffset(std::uint64_t object) const {
    if (object >= objectCount_) return std::nullopt;
    return bigEndian(tableOffset_ + object * offsetSize_, offsetSize_);
  }

  // The marker byte and element count of the object at `offset`, and where
  // its contents start.
  struct Object {
    unsigned kind = 0;
    std::uint64_t count = 0;
    std::uint64_t contents = 0;
  };

  std::optional<Object> objectAt(std::uint64_t offset) const {
    if (offset >= bytes_.size()) return std::nullopt;
    Object object;
    const unsigned marker = byte(offset);
    object.kind = marker >> 4;
    object.count = marker & 0x0F;
    object.contents = offset + 1;
    if (object.count == 0x0F) {
      if (object.contents >= bytes_.size()) return std::nullopt;
      const unsigned sizeMarker = byte(object.contents);
      if ((sizeMarker >> 4) != 0x1 || (sizeMarker & 0x0F) > 3) return std::nullopt;
      const std::size_t width = std::size_t{1} << (sizeMarker & 0x0F);
      const auto count = bigEndian(object.contents + 1, width);
      if (!count) return std::nullopt;
      object.count = *count;
      object.contents += 1 + width;
    }
    return object;
  }

  std::optional<std::uint64_t> reference(std::uint64_t offset) const { return bigEndian(offset, referenceSize_); }
  std::size_t referenceSize() const { return referenceSize_; }

  // Whether `length` units of `width` bytes starting at `offset` lie in the
  // file and one of them is all zero.
  bool holdsNul(std::uint64_t offset, std::uint64_t length, std::size_t width) const {
    if (offset > bytes_.size() || length > (bytes_.size() - offset) / width) return false;
    for (std::uint64_t unit = 0; unit < length; ++unit) {
      bool zero = true;
      for (std::size_t part = 0; part < width; ++part) zero = zero && byte(offset + unit * width + part) == 0;
      if (zero) return true;
    }
    return false;
  }

 private:
  unsigned byte(std::uint64_t offset) const { return static_cast<unsigned char>(bytes_[offset]); }

  std::optional<std::uint64_t> bigEndian(std::uint64_t offset, std::size_t width) const {
    if (offset > bytes_.size() || width > bytes_.size() - offset) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < width; ++index) value = (value << 8) | byte(offset + index);
    return value;
  }

  std::string_view bytes_;
  std::size_t offsetSize_ = 0;
  std::size_t referenceSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t tableOffset_ = 0;
};

constexpr unsigned dictionaryKind = 0xD;
constexpr unsigned asciiStringKind = 0x5;
constexpr unsigned utf16StringKind = 0x6;

bool keyHoldsNul(const BinaryList& list, std::uint64_t keyObject) {
  const auto offset = list.objectOffset(keyObject);
  if (!offset) return false;
  const auto key = list.objectAt(*offset);
  if (!key) return false;
  if (key->kind == asciiStringKind) return list.holdsNul(key->contents, key->count, 1);
  if (key->kind == utf16StringKind) return list.holdsNul(key->contents, key->count, 2);
  return false;
}

}  // namespace

bool binaryKeysHoldNoNul(std::string_view bytes) {
  BinaryList list(bytes);
  if (!list.readTrailer()) return true;
  // Every dictionary object of the table, whether or not the root reaches it,
  // each dictionary and each key looked at once however often the table names
  // it, so the work stays in proportion to the file.
  std::vector<bool> dictionarySeen(bytes.size());
  std::vector<bool> keySeen(list.objectCount());
  for (std::uint64_t object = 0; object < list.objectCount(); ++object) {
    const auto offset = list.objectOffset(object);
    if (!offset || *offset >= bytes.size() || dictionarySeen[*offset]) continue;
    dictionarySeen[*offset] = true;
    const auto dictionary = list.objectAt(*offset);
    if (!dictionary || dictionary->kind != dictionaryKind) continue;
    for (std::uint64_t index = 0; index < dictionary->count; ++index) {
      const auto keyReference = list.reference(dictionary->contents + index * list.referenceSize());
      if (!keyReference) break;
      if (*keyReference >= keySeen.size() || keySeen[*keyReference]) continue;
      keySeen[*keyReference] = true;
      if (keyHoldsNul(list, *keyReference)) return false;
    }
  }
  return true;
}

}  // namespace platform::plist::detail
