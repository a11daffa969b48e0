// Whether a text that a model is writing begins with a complete JSON object,
// and where it ends; before it is complete, whether its beginning looks like
// an object at all. Only braces are balanced (aware of double-quoted strings
// and backslash escapes); whether the object is valid JSON is decided by
// whoever parses it afterwards.
//
// Whitespace is any character with the Unicode whitespace property. A plain
// value with no state but its start character; every call is pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zizezuderar {

class JSONLeadingObjectScanner {
 public:
  enum class PrefixState { pending, object, notObject };

  struct Split {
    std::string object;
    std::string trailing;
    bool operator==(const Split&) const = default;
  };

  explicit JSONLeadingObjectScanner(char startCharacter = '{') : startCharacter_(startCharacter) {}

  char startCharacter() const noexcept { return startCharacter_; }

  // The leading object (from its start character through its closing brace,
  // leading whitespace excluded) and everything after it; nothing when the
  // text does not begin, after whitespace, with a complete object.
  std::optional<Split> splitLeadingObject(std::string_view text) const;

  // `pending`: the start character followed only by whitespace so far;
  // `object`: followed (after whitespace) by a double quote or "}";
  // `notObject`: anything else, an empty or blank text included.
  PrefixState evaluatePrefix(std::string_view text) const { return evaluatePrefix(text, 0); }
  PrefixState evaluatePrefix(std::string_view text, std::size_t from) const;

 private:
  char startCharacter_;
};

// The byte offset of the first character of `text` at or after `from` that
// is not whitespace (Unicode White_Space), or the text's size.
std::size_t skipWhitespace(std::string_view text, std::size_t from = 0);

}  // namespace zizezuderar
