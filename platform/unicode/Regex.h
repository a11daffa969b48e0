// Regular expressions in ICU syntax over UTF-8 text, for text clean-up
// rules written as patterns ("(?m)^#{1,6}\s*", "\[([^\]]+)\]\([^)]*\)").
// `\d`, `\s` and the other classes are Unicode-aware; "$1" in a
// replacement stands for the first captured group.
//
// A Regex is compiled once (a malformed pattern throws std::invalid_argument)
// and is immutable afterwards: one object may be used from any number of
// threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform::unicode {

class Regex {
 public:
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // `text` with every non-overlapping match, left to right, replaced by
  // `replacement`. Ill-formed UTF-8 in `text` becomes U+FFFD.
  std::string replaceAll(std::string_view text, std::string_view replacement) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace platform::unicode
