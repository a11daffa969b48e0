// Answers about text that nests brackets and quotes, such as
// name(key=value, ...) lists, without parsing it: where the group opened at
// a bracket closes, where a character first occurs outside every bracket and
// quote, and how the text splits at a separator outside every bracket and
// quote. Quoted strings (with backslash escapes) are skipped, and so is any
// region fenced by the optional escape marker. Brackets are (), [] and {},
// counted with one depth for all three kinds.
//
// Positions are byte offsets into the text given. A plain immutable value;
// every call is pure.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zizezuderar {

class StructuredTextScanner {
 public:
  StructuredTextScanner(std::set<char> quotes, std::optional<std::string> escapeMarker = std::nullopt)
      : quotes_(std::move(quotes)), escapeMarker_(std::move(escapeMarker)) {}

  // The parts between top-level separators; a last part of whitespace only
  // is dropped.
  std::vector<std::string_view> splitTopLevel(std::string_view text, char separator) const;
  // The offset of the closer matching the opener at `openedAt`; nothing
  // while the group is unfinished or closed by another kind.
  std::optional<std::size_t> endOfGroup(std::string_view text, std::size_t openedAt) const;
  // The offset of the first top-level occurrence of `target`.
  std::optional<std::size_t> firstTopLevelIndex(char target, std::string_view text) const;

 private:
  // Calls `visit(offset, character, depth)` for every character outside
  // quotes and escape regions, from `from`, until it answers false.
  template <class Visit>
  void walk(std::string_view text, std::size_t from, Visit visit) const;

  std::set<char> quotes_;
  std::optional<std::string> escapeMarker_;
};

}  // namespace zizezuderar
