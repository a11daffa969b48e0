#include "tokenizers/Normalizer.h"

#include "tokenizers/Error.h"
#include "tokenizers/PrecompiledCharsMap.h"
#include "tokenizers/detail/Json.h"
#include "tokenizers/detail/Regex.h"
#include "tokenizers/detail/Unicode.h"

#include <optional>
#include <vector>

namespace tokenizers {
namespace {

using detail::Json;

class UnicodeForm final : public Normalizer {
 public:
  explicit UnicodeForm(detail::NormalForm form) : form_(form) {}
  std::string normalize(std::string_view text) const override { return detail::normalize(text, form_); }

 private:
  detail::NormalForm form_;
};

class Lowercase final : public Normalizer {
 public:
  std::string normalize(std::string_view text) const override { return detail::lowercase(text); }
};

class Strip final : public Normalizer {
 public:
  Strip(bool left, bool right) : left_(left), right_(right) {}
  std::string normalize(std::string_view text) const override {
    std::size_t begin = 0, end = text.size();
    if (left_) {
      while (begin < end) {
        std::size_t next = begin;
        if (!detail::isWhitespace(detail::nextCodePoint(text, next))) break;
        begin = next;
      }
    }
    if (right_) {
      while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t probe = start;
        if (!detail::isWhitespace(detail::nextCodePoint(text, probe))) break;
        end = start;
      }
    }
    return std::string(text.substr(begin, end - begin));
  }

 private:
  bool left_, right_;
};

std::string removeNonspacingMarks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (!detail::isNonspacingMark(detail::nextCodePoint(text, i))) out.append(text.substr(start, i - start));
  }
  return out;
}

class StripAccents final : public Normalizer {
 public:
  std::string normalize(std::string_view text) const override { return removeNonspacingMarks(text); }
};

class Replace final : public Normalizer {
 public:
  Replace(const Json& pattern, std::string content) : content_(std::move(content)) {
    bool isRegex = false;
    std::string text = detail::patternOf(pattern, isRegex);
    if (isRegex) {
      regex_.emplace(text);
    } else {
      literal_ = std::move(text);
    }
  }
  std::string normalize(std::string_view text) const override {
    if (regex_) return regex_->replaceAll(text, content_);
    if (literal_.empty()) return std::string(text);
    std::string out;
    std::size_t previous = 0;
    for (std::size_t found = text.find(literal_); found != std::string_view::npos;
         found = text.find(literal_, previous)) {
      out.append(text.substr(previous, found - previous));
      out.append(content_);
      previous = found + literal_.size();
    }
    out.append(text.substr(previous));
    return out;
  }

 private:
  std::optional<detail::Regex> regex_;
  std::string literal_;
  std::string content_;
};

class Prepend final : public Normalizer {
 public:
  explicit Prepend(std::string prefix) : prefix_(std::move(prefix)) {}
  std::string normalize(std::string_view text) const override {
    if (text.empty()) return {};
    return prefix_ + std::string(text);
  }

 private:
  std::string prefix_;
};

class BertNormalizer final : public Normalizer {
 public:
  BertNormalizer(bool cleanText, bool handleChineseChars, bool stripAccents, bool lowercase)
      : cleanText_(cleanText), handleChineseChars_(handleChineseChars), stripAccents_(stripAccents),
        lowercase_(lowercase) {}

  std::string normalize(std::string_view text) const override {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t start = i;
      const char32_t c = detail::nextCodePoint(text, i);
      if (cleanText_) {
        if (c == 0 || c == 0xFFFD || (isBertControl(c))) continue;
        if (isBertWhitespace(c)) {
          out.push_back(' ');
          continue;
        }
      }
      if (handleChineseChars_ && detail::isChineseCharacter(c)) {
        out.push_back(' ');
        out.append(text.substr(start, i - start));
        out.push_back(' ');
        continue;
      }
      out.append(text.substr(start, i - start));
    }
    if (stripAccents_) out = removeNonspacingMarks(detail::normalize(out, detail::NormalForm::nfd));
    if (lowercase_) out = detail::lowercase(out);
    return out;
  }

 private:
  static bool isBertWhitespace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || detail::isWhitespace(c);
  }
  static bool isBertControl(char32_t c) {
    if (c == '\t' || c == '\n' || c == '\r') return false;
    return detail::isControl(c);
  }

  bool cleanText_, handleChineseChars_, stripAccents_, lowercase_;
};

// Removes the control characters that break tokenisation and turns the odd
// spaces into plain ones.
class Nmt final : public Normalizer {
 public:
  std::string normalize(std::string_view text) const override {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t start = i;
      const char32_t c = detail::nextCodePoint(text, i);
      if ((c >= 0x0001 && c <= 0x0008) || c == 0x000B || (c >= 0x000E && c <= 0x001F) || c == 0x007F ||
          c == 0x008F || c == 0x009F) {
        continue;
      }
      if (c == 0x0009 || c == 0x000A || c == 0x000C || c == 0x000D || c == 0x1680 || (c >= 0x200B && c <= 0x200F) ||
          c == 0x2028 || c == 0x2029 || c == 0x2581 || c == 0xFEFF || c == 0xFFFD) {
        out.push_back(' ');
        continue;
      }
      out.append(text.substr(start, i - start));
    }
    return out;
  }
};

class Precompiled final : public Normalizer {
 public:
  explicit Precompiled(PrecompiledCharsMap map) : map_(std::move(map)) {}
  std::string normalize(std::string_view text) const override { return map_.normalize(text); }

 private:
  PrecompiledCharsMap map_;
};

class Sequence final : public Normalizer {
 public:
  explicit Sequence(std::vector<std::unique_ptr<Normalizer>> steps) : steps_(std::move(steps)) {}
  std::string normalize(std::string_view text) const override {
    std::string current(text);
    for (const auto& step : steps_) current = step->normalize(current);
    return current;
  }

 private:
  std::vector<std::unique_ptr<Normalizer>> steps_;
};

}  // namespace

namespace {

std::unique_ptr<Normalizer> buildNormalizer(const Json& description) {
  const std::string type = detail::typeOf(description, "normalizer");
  if (type == "NFC") return std::make_unique<UnicodeForm>(detail::NormalForm::nfc);
  if (type == "NFD") return std::make_unique<UnicodeForm>(detail::NormalForm::nfd);
  if (type == "NFKC") return std::make_unique<UnicodeForm>(detail::NormalForm::nfkc);
  if (type == "NFKD") return std::make_unique<UnicodeForm>(detail::NormalForm::nfkd);
  if (type == "Lowercase") return std::make_unique<Lowercase>();
  if (type == "Strip") {
    return std::make_unique<Strip>(detail::valueOr(description, "strip_left", true),
                                   detail::valueOr(description, "strip_right", true));
  }
  if (type == "StripAccents") return std::make_unique<StripAccents>();
  if (type == "Replace") {
    return std::make_unique<Replace>(description.at("pattern"), description.at("content").get<std::string>());
  }
  if (type == "Prepend") return std::make_unique<Prepend>(description.at("prepend").get<std::string>());
  if (type == "BertNormalizer") {
    const bool lowercase = detail::valueOr(description, "lowercase", true);
    return std::make_unique<BertNormalizer>(detail::valueOr(description, "clean_text", true),
                                            detail::valueOr(description, "handle_chinese_chars", true),
                                            detail::valueOr(description, "strip_accents", lowercase), lowercase);
  }
  if (type == "Nmt") return std::make_unique<Nmt>();
  if (type == "Precompiled") {
    const Json* map = detail::member(description, "precompiled_charsmap");
    return std::make_unique<Precompiled>(PrecompiledCharsMap::fromBase64(map ? map->get<std::string>() : ""));
  }
  if (type == "Sequence") {
    return std::make_unique<Sequence>(detail::sequenceSteps(description, "normalizers", makeNormalizer));
  }
  throw detail::unsupportedType("normalizer", type);
}

}  // namespace

std::unique_ptr<Normalizer> makeNormalizer(const Json& description) {
  return detail::readingJson([&] { return buildNormalizer(description); });
}

}  // namespace tokenizers
