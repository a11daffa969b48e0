// A compiled split pattern: PCRE2 in UTF and UCP mode, its number classes
// widened to the current Unicode standard (NumberClasses.h), JIT-compiled when the
// platform allows. Immutable after construction; matching is safe from any
// number of threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tokenizers::detail {

class Regex {
 public:
  // Throws TokenizerError when the pattern does not compile.
  explicit Regex(std::string_view pattern);

  // Byte ranges [begin, end) of the successive non-overlapping matches in
  // `text`. Empty matches are left out.
  std::vector<std::pair<std::size_t, std::size_t>> findAll(std::string_view text) const;

  // `text` with every match replaced by `replacement` (taken literally).
  std::string replaceAll(std::string_view text, std::string_view replacement) const;

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace tokenizers::detail
