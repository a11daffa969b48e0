// The binary property-list writer against libplist's own writer: the same
// seeded trees, byte for byte.
#include "platform/plist/Plist.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <set>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace {

using Timestamp = platform::time::Timestamp;

struct Value;
using Array = std::vector<Value>;
using Dictionary = std::vector<std::pair<std::string, Value>>;  // distinct keys, in order

struct Value {
  std::variant<bool, std::int64_t, double, std::string, Timestamp, std::vector<std::byte>, Array, Dictionary> held;

  void encode(platform::plist::Encoder& out) const {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, bool>) out.boolean(value);
          else if constexpr (std::is_same_v<T, std::int64_t>) out.integer(value);
          else if constexpr (std::is_same_v<T, double>) out.number(value);
          else if constexpr (std::is_same_v<T, std::string>) out.string(value);
          else if constexpr (std::is_same_v<T, Timestamp>) out.timestamp(value);
          else if constexpr (std::is_same_v<T, std::vector<std::byte>>) out.data(value);
          else if constexpr (std::is_same_v<T, Array>) {
            auto array = out.array();
            for (const auto& element : value) array.element(element);
          } else {
            auto object = out.object();
            for (const auto& [key, member] : value) object.field(key, member);
          }
        },
        held);
  }
};

// The same value as a libplist tree.
plist_t libplistTree(const Value& value) {
  return std::visit(
      [](const auto& v) -> plist_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) return plist_new_bool(v ? 1 : 0);
        else if constexpr (std::is_same_v<T, std::int64_t>) return plist_new_uint(static_cast<std::uint64_t>(v));
        else if constexpr (std::is_same_v<T, double>) return plist_new_real(v);
        else if constexpr (std::is_same_v<T, std::string>) return plist_new_string(v.c_str());
        else if constexpr (std::is_same_v<T, Timestamp>) {
          using namespace std::chrono;
          const auto since = duration_cast<microseconds>(v - platform::time::referenceDate);
          const auto whole = floor<seconds>(since);
          return plist_new_date(static_cast<std::int32_t>(whole.count()),
                                static_cast<std::int32_t>((since - whole).count()));
        } else if constexpr (std::is_same_v<T, std::vector<std::byte>>) {
          return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
        } else if constexpr (std::is_same_v<T, Array>) {
          plist_t array = plist_new_array();
          for (const auto& element : v) plist_array_append_item(array, libplistTree(element));
          return array;
        } else {
          plist_t dictionary = plist_new_dict();
          for (const auto& [key, member] : v) plist_dict_set_item(dictionary, key.c_str(), libplistTree(member));
          return dictionary;
        }
      },
      value.held);
}

std::string libplistBytes(const Value& value) {
  plist_t tree = libplistTree(value);
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(tree, &bytes, &length);
  std::string written(bytes, length);
  std::free(bytes);
  plist_free(tree);
  return written;
}

// Random trees whose texts, keys and numbers repeat (so that equal values
// are shared), with texts in and out of ASCII, short and long counts.
class Trees {
 public:
  explicit Trees(std::uint64_t seed) : random_(seed) {}

  // A dictionary of `members` trees, as a state file's table is.
  Value wide(std::size_t members, int depth, std::size_t widest) {
    Dictionary dictionary;
    for (std::size_t i = 0; i < members; ++i) dictionary.emplace_back("member " + std::to_string(i), tree(depth, widest));
    return {dictionary};
  }

  Value tree(int depth, std::size_t widest) {
    const auto kind = pick(depth > 0 ? 10 : 8);
    if (kind == 8) {
      Array array;
      for (auto n = pick(widest + 1); n > 0; --n) array.push_back(tree(depth - 1, widest));
      return {array};
    }
    if (kind == 9) {
      Dictionary dictionary;
      std::set<std::string> used;
      for (auto n = pick(widest + 1); n > 0; --n) {
        auto key = text();
        if (used.insert(key).second) dictionary.emplace_back(std::move(key), tree(depth - 1, widest));
      }
      return {dictionary};
    }
    return scalar(kind);
  }

 private:
  std::size_t pick(std::size_t below) { return std::uniform_int_distribution<std::size_t>(0, below - 1)(random_); }

  std::string text() {
    static const std::vector<std::string> pieces = {"a", "id", "keys", "indices", "é", "日本", "🙂", " ",
                                                    "a fairly long ascii text", "ünïcödé text that is long"};
    std::string made;
    for (auto n = pick(4); n > 0; --n) made += pieces[pick(pieces.size())];
    return made;
  }

  Value scalar(std::size_t kind) {
    static const std::vector<std::int64_t> integers = {0, 1, 14, 15, 255, 256, 65535, 65536, 4294967295LL,
                                                       4294967296LL, -1, -300, INT64_MAX, INT64_MIN};
    static const std::vector<double> reals = {0.0, -0.0, 0.5, 1.0 / 3.0, 1e300, -2.25, 3.0e-5, 16777217.0};
    switch (kind) {
      case 0: return {pick(2) == 1};
      case 1: return {integers[pick(integers.size())]};
      case 2: return {pick(2) ? reals[pick(reals.size())] : std::uniform_real_distribution<double>(-1e6, 1e6)(random_)};
      case 3:
      case 4: return {text()};
      case 5: {
        const auto micros = static_cast<std::int64_t>(pick(2'000'000'000)) * 1'000'000 + static_cast<std::int64_t>(pick(1'000'000));
        return {Timestamp(std::chrono::microseconds(micros))};
      }
      case 6:
      case 7: {
        // Never two equal data values: libplist shares those only by chance.
        std::vector<std::byte> bytes(16 + (pick(3) == 0 ? pick(40) : pick(3000)));
        for (auto& b : bytes) b = static_cast<std::byte>(pick(256));
        return {bytes};
      }
    }
    return {false};
  }

  std::mt19937_64 random_;
};

TEST(PlistWriter, WritesWhatLibplistWritesForSeededTrees) {
  struct Case {
    std::uint64_t seed;
    int depth;
    std::size_t widest;
    std::size_t members = 0;  // a wide dictionary at the root when not 0
  };
  // Small trees, then ones past 255 objects and 64 KiB, where references
  // and offsets take two and four bytes.
  const std::vector<Case> cases = {{1, 2, 4}, {2, 3, 6}, {3, 4, 8}, {4, 3, 20}, {5, 4, 18}, {6, 5, 12}, {7, 0, 1},
                                   {8, 3, 8, 300}, {9, 2, 16, 2000}};
  std::size_t largest = 0;
  for (const auto& c : cases) {
    for (std::uint64_t round = 0; round < (c.members ? 2u : 8u); ++round) {
      Trees trees(c.seed * 100 + round);
      const auto value = c.members ? trees.wide(c.members, c.depth, c.widest) : trees.tree(c.depth, c.widest);
      const auto written = platform::plist::encode(value);
      EXPECT_EQ(written, libplistBytes(value)) << "seed " << c.seed << " round " << round;
      largest = std::max(largest, written.size());
    }
  }
  EXPECT_GT(largest, std::size_t{65536});  // the cases reach four-byte offsets
}

TEST(PlistWriter, SharesEqualValuesAsLibplistDoes) {
  Dictionary shared;
  const Value text{std::string("same")};
  shared.emplace_back("same", Value{Array{text, text, Value{std::int64_t{7}}, Value{std::int64_t{7}}, Value{2.5},
                                          Value{2.5}, Value{true}, Value{true}}});
  const Value value{shared};
  EXPECT_EQ(platform::plist::encode(value), libplistBytes(value));
}

}  // namespace
