// The tree that an Encoder builds and the writer turns into text. Unlike a
// parsed document it remembers whether a number was a float or a double, so
// that each is written in its own shortest form, and keeps members in the
// order they were written.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform::json::detail {

struct Member;
struct Node;

using Array = std::vector<Node>;
using Object = std::vector<Member>;

struct Node {
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, float, std::string, Array,
               Object>
      value;
};

struct Member {
  std::string key;
  Node value;
};

}  // namespace platform::json::detail
