// A binary property-list ("bplist00") writer that takes a tree's values one
// by one, in the tree's depth-first order (a container before its members;
// a dictionary member's key before its value), and writes the file at the
// end.
//
// Its bytes are those of libplist's binary writer for the same tree: objects
// numbered in that order, every text, key, number, boolean and date written
// once and referred to by each later equal one (data, arrays and
// dictionaries are never shared), texts outside ASCII as UTF-16, numbers in
// the fewest bytes their marker allows, a real as a 32-bit float when that
// holds it exactly, and references and offsets in the fewest bytes (three
// included) the object count and the file's length need. It costs time and memory in
// proportion to the tree.
//
// Not thread-safe; one writer per tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::plist::detail {

class BinaryWriter {
 public:
  using Index = std::uint64_t;

  BinaryWriter() = default;
  BinaryWriter(const BinaryWriter&) = delete;
  BinaryWriter& operator=(const BinaryWriter&) = delete;

  // Each returns the index of the value's object: a new one, or the
  // earlier equal one.
  Index boolean(bool value);
  // Two's complement bits: a negative value is written as 8 bytes.
  Index integer(std::uint64_t bits);
  Index real(double value);
  // Seconds since 2001-01-01T00:00:00Z.
  Index date(double seconds);
  // REQUIRES: no NUL character (nor in key()).
  Index string(std::string_view text);
  Index key(std::string_view text);
  Index data(std::span<const std::byte> bytes);
  Index array();
  Index dictionary();

  // REQUIRES: `array` came from array(), `dictionary` from dictionary().
  void append(Index array, Index element);
  void insert(Index dictionary, Index key, Index value);

  bool empty() const noexcept { return objects_.empty(); }
  // The file, rooted at the first object. REQUIRES: !empty().
  std::string finish() const;

 private:
  struct Object {
    bool container = false;
    std::size_t at = 0;    // payload_ offset, or containers_ index
    std::size_t size = 0;  // payload bytes
  };
  struct Container {
    bool dictionary = false;
    std::vector<Index> keys;  // dictionaries only
    std::vector<Index> members;
  };

  // Object indexes by a value's 64 bits: open addressing in one array, as a
  // state file holds millions of numbers.
  class BitsIndex {
   public:
    // The index held for `bits`, or a slot to put one in.
    Index* find(std::uint64_t bits);

   private:
    struct Slot {
      std::uint64_t bits = 0;
      Index index = kNone;
    };
    static constexpr Index kNone = ~Index{0};
    void grow();
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    friend class BinaryWriter;
  };

  Index add(std::string_view bytes);
  template <class Bytes>
  Index shared(BitsIndex& seen, std::uint64_t bits, Bytes&& bytes);
  Index text(std::unordered_map<std::string, Index>& seen, std::string_view text);
  Index container(bool dictionary);

  std::vector<Object> objects_;
  std::string payload_;  // every value's bytes but the containers'
  std::vector<Container> containers_;
  BitsIndex booleans_;
  BitsIndex integers_;
  BitsIndex reals_;
  BitsIndex dates_;
  std::unordered_map<std::string, Index> strings_;
  std::unordered_map<std::string, Index> keys_;
};

}  // namespace platform::plist::detail
