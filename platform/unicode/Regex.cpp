#include "platform/unicode/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace platform::unicode {
namespace {

icu::UnicodeString utf16(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

}  // namespace

struct Regex::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern) : compiled_(std::make_unique<Compiled>()) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  compiled_->pattern.reset(icu::RegexPattern::compile(utf16(pattern), where, status));
  if (U_FAILURE(status) || !compiled_->pattern) {
    throw std::invalid_argument("malformed regular expression at offset " + std::to_string(where.offset) + ": " +
                                std::string(pattern));
  }
}

Regex::~Regex() = default;

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
  UErrorCode status = U_ZERO_ERROR;
  const auto input = utf16(text);
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
  if (U_FAILURE(status)) throw std::runtime_error("regular expression matcher unavailable");
  const auto replaced = matcher->replaceAll(utf16(replacement), status);
  if (U_FAILURE(status)) throw std::runtime_error("regular expression replacement failed");
  std::string out;
  replaced.toUTF8String(out);
  return out;
}

}  // namespace platform::unicode
