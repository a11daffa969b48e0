// Recognises a tool call written without any marker at the very start of a
// text: a declared tool's name, then at most 8 whitespace bytes (space, tab,
// line feed, carriage return), then a JSON object of arguments. Tells a
// streaming caller whether the call is complete, has its object still
// arriving, may still become a call, or cannot be one. Names are matched
// byte for byte (case matters). `split` cuts a complete "name {object}" text
// without looking at declared names.
//
// An immutable value; every scan starts afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zizezuderar {

class NamedJSONCallScanner {
 public:
  struct Scan {
    enum class Kind { complete, openArguments, prefix, mismatch };
    Kind kind = Kind::mismatch;
    // complete and openArguments: views into the scanned text.
    std::string_view name;
    std::string_view arguments;  // complete only: "{" through "}"
    bool operator==(const Scan& other) const {
      return kind == other.kind && name == other.name && arguments == other.arguments;
    }
  };

  struct Split {
    std::string_view name;
    std::string_view arguments;
  };

  // Nothing when no non-empty name is given.
  static std::optional<NamedJSONCallScanner> make(const std::set<std::string>& names);

  // `text` must begin where a call would begin; leading whitespace is a
  // mismatch.
  Scan scan(std::string_view text) const;
  // A name, then a complete object and nothing but whitespace after it.
  static std::optional<Split> split(std::string_view text);

  std::size_t maximumNameLength() const noexcept { return maximumNameLength_; }

 private:
  NamedJSONCallScanner() = default;

  std::vector<std::map<std::uint8_t, std::size_t>> children_{{}};
  std::vector<bool> terminal_{false};
  std::size_t maximumNameLength_ = 0;
};

}  // namespace zizezuderar
