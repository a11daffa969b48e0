#include "tokenizers/PreTokenizer.h"

#include "tokenizers/Error.h"
#include "tokenizers/SplitBehavior.h"
#include "tokenizers/detail/ByteLevel.h"
#include "tokenizers/detail/Json.h"
#include "tokenizers/detail/Regex.h"
#include "tokenizers/detail/Unicode.h"

#include <functional>
#include <optional>

namespace tokenizers {
namespace {

using detail::Json;
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Replaces each fragment without an id by the fragments `splitter` makes of it.
template <class Splitter>
void splitEach(Fragments& fragments, Splitter&& splitter) {
  Fragments result;
  result.reserve(fragments.size());
  for (auto& fragment : fragments) {
    if (fragment.id) {
      result.push_back(std::move(fragment));
      continue;
    }
    if (fragment.text.empty()) continue;
    splitter(fragment, result);
  }
  fragments = std::move(result);
}

void appendRanges(const Fragment& fragment, const Ranges& ranges, Fragments& out) {
  for (const auto& [begin, end] : ranges) out.push_back({fragment.text.substr(begin, end - begin), fragment.offset + begin, {}});
}

// Every character for which `matches` holds is one match of its own.
std::vector<Segment> characterSegments(std::string_view text, const std::function<bool(char32_t)>& matches) {
  std::vector<Segment> segments;
  std::size_t lastOffset = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = detail::nextCodePoint(text, i);
    if (matches(c)) {
      if (lastOffset < start) segments.push_back({lastOffset, start, false});
      segments.push_back({start, i, true});
      lastOffset = i;
    }
  }
  if (text.size() > lastOffset) segments.push_back({lastOffset, text.size(), false});
  return segments;
}

Ranges literalMatches(std::string_view text, std::string_view literal) {
  Ranges matches;
  if (literal.empty()) return matches;
  for (std::size_t found = text.find(literal); found != std::string_view::npos;
       found = text.find(literal, found + literal.size())) {
    matches.emplace_back(found, found + literal.size());
  }
  return matches;
}

const detail::Regex& gpt2Pattern() {
  static const detail::Regex pattern(R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)");
  return pattern;
}

class ByteLevel final : public PreTokenizer {
 public:
  ByteLevel(bool addPrefixSpace, bool useRegex) : addPrefixSpace_(addPrefixSpace), useRegex_(useRegex) {}

  void split(Fragments& fragments) const override {
    const auto& alphabet = detail::byteLevelAlphabet();
    splitEach(fragments, [&](Fragment& fragment, Fragments& out) {
      if (addPrefixSpace_ && (fragment.text.empty() || fragment.text.front() != ' ')) fragment.text.insert(0, " ");
      const std::size_t first = out.size();
      if (useRegex_) {
        appendRanges(fragment, applySplitBehavior(segmentsFromMatches(gpt2Pattern().findAll(fragment.text), fragment.text.size()),
                                               SplitBehavior::isolated),
                     out);
      } else if (!fragment.text.empty()) {
        out.push_back(std::move(fragment));
      }
      for (std::size_t k = first; k < out.size(); ++k) {
        std::string spelled;
        spelled.reserve(out[k].text.size() * 2);
        for (unsigned char byte : out[k].text) spelled += alphabet[byte];
        out[k].text = std::move(spelled);
      }
    });
  }

 private:
  bool addPrefixSpace_, useRegex_;
};

class Split final : public PreTokenizer {
 public:
  Split(const Json& pattern, SplitBehavior behavior, bool invert) : behavior_(behavior), invert_(invert) {
    bool isRegex = false;
    std::string text = detail::patternOf(pattern, isRegex);
    if (isRegex) {
      regex_.emplace(text);
    } else {
      literal_ = std::move(text);
    }
  }

  void split(Fragments& fragments) const override {
    splitEach(fragments, [&](Fragment& fragment, Fragments& out) {
      const Ranges matches = regex_ ? regex_->findAll(fragment.text) : literalMatches(fragment.text, literal_);
      auto segments = segmentsFromMatches(matches, fragment.text.size());
      if (invert_) {
        for (auto& segment : segments) segment.isMatch = !segment.isMatch;
      }
      appendRanges(fragment, applySplitBehavior(std::move(segments), behavior_), out);
    });
  }

 private:
  std::optional<detail::Regex> regex_;
  std::string literal_;
  SplitBehavior behavior_;
  bool invert_;
};

// Splits on characters that satisfy a predicate.
class CharacterSplit final : public PreTokenizer {
 public:
  CharacterSplit(std::function<bool(char32_t)> matches, SplitBehavior behavior)
      : matches_(std::move(matches)), behavior_(behavior) {}

  void split(Fragments& fragments) const override {
    splitEach(fragments, [&](Fragment& fragment, Fragments& out) {
      appendRanges(fragment, applySplitBehavior(characterSegments(fragment.text, matches_), behavior_), out);
    });
  }

 private:
  std::function<bool(char32_t)> matches_;
  SplitBehavior behavior_;
};

class Whitespace final : public PreTokenizer {
 public:
  void split(Fragments& fragments) const override {
    static const detail::Regex pattern(R"(\w+|[^\w\s]+)");
    splitEach(fragments, [&](Fragment& fragment, Fragments& out) {
      auto segments = segmentsFromMatches(pattern.findAll(fragment.text), fragment.text.size());
      for (auto& segment : segments) segment.isMatch = !segment.isMatch;
      appendRanges(fragment, applySplitBehavior(std::move(segments), SplitBehavior::removed), out);
    });
  }
};

enum class PrependScheme { always, first, never };

class Metaspace final : public PreTokenizer {
 public:
  Metaspace(char32_t replacement, PrependScheme scheme, bool split)
      : replacement_(detail::toUtf8(replacement)), scheme_(scheme), split_(split) {}

  void split(Fragments& fragments) const override {
    splitEach(fragments, [&](Fragment& fragment, Fragments& out) {
      std::string text;
      text.reserve(fragment.text.size() + replacement_.size());
      for (char c : fragment.text) {
        if (c == ' ') {
          text += replacement_;
        } else {
          text.push_back(c);
        }
      }
      const bool startsWithReplacement = text.compare(0, replacement_.size(), replacement_) == 0;
      if (!startsWithReplacement &&
          (scheme_ == PrependScheme::always || (scheme_ == PrependScheme::first && fragment.offset == 0))) {
        text.insert(0, replacement_);
      }
      Fragment rewritten{std::move(text), fragment.offset, {}};
      if (!split_) {
        if (!rewritten.text.empty()) out.push_back(std::move(rewritten));
        return;
      }
      auto segments = segmentsFromMatches(literalMatches(rewritten.text, replacement_), rewritten.text.size());
      appendRanges(rewritten, applySplitBehavior(std::move(segments), SplitBehavior::mergedWithNext), out);
    });
  }

 private:
  std::string replacement_;
  PrependScheme scheme_;
  bool split_;
};

class Sequence final : public PreTokenizer {
 public:
  explicit Sequence(std::vector<std::unique_ptr<PreTokenizer>> steps) : steps_(std::move(steps)) {}
  void split(Fragments& fragments) const override {
    for (const auto& step : steps_) step->split(fragments);
  }

 private:
  std::vector<std::unique_ptr<PreTokenizer>> steps_;
};

char32_t singleCharacter(const std::string& text, const char* what) {
  std::size_t position = 0;
  if (text.empty()) throw TokenizerError(std::string("The ") + what + " must be one character.");
  const char32_t c = detail::nextCodePoint(text, position);
  if (position != text.size()) throw TokenizerError(std::string("The ") + what + " must be one character.");
  return c;
}

std::unique_ptr<PreTokenizer> makeMetaspace(const Json& description) {
  const char32_t replacement = singleCharacter(detail::valueOr<std::string>(description, "replacement", "\u2581"),
                                               "metaspace replacement");
  PrependScheme scheme = PrependScheme::always;
  if (const Json* named = detail::member(description, "prepend_scheme")) {
    const auto name = named->get<std::string>();
    if (name == "always") {
      scheme = PrependScheme::always;
    } else if (name == "first") {
      scheme = PrependScheme::first;
    } else if (name == "never") {
      scheme = PrependScheme::never;
    } else {
      throw TokenizerError("Unknown prepend scheme `" + name + "`.");
    }
  } else if (!detail::valueOr(description, "add_prefix_space", true)) {
    scheme = PrependScheme::never;
  }
  return std::make_unique<Metaspace>(replacement, scheme, detail::valueOr(description, "split", true));
}

}  // namespace

namespace {

std::unique_ptr<PreTokenizer> buildPreTokenizer(const Json& description) {
  const std::string type = detail::typeOf(description, "pre-tokenizer");
  if (type == "ByteLevel") {
    return std::make_unique<ByteLevel>(detail::valueOr(description, "add_prefix_space", true),
                                       detail::valueOr(description, "use_regex", true));
  }
  if (type == "Split") {
    return std::make_unique<Split>(description.at("pattern"),
                                   splitBehaviorNamed(description.at("behavior").get<std::string>()),
                                   detail::valueOr(description, "invert", false));
  }
  if (type == "Metaspace") return makeMetaspace(description);
  if (type == "Whitespace") return std::make_unique<Whitespace>();
  if (type == "WhitespaceSplit") {
    return std::make_unique<CharacterSplit>(detail::isWhitespace, SplitBehavior::removed);
  }
  if (type == "BertPreTokenizer") {
    std::vector<std::unique_ptr<PreTokenizer>> steps;
    steps.push_back(std::make_unique<CharacterSplit>(detail::isWhitespace, SplitBehavior::removed));
    steps.push_back(std::make_unique<CharacterSplit>(detail::isPunctuation, SplitBehavior::isolated));
    return std::make_unique<Sequence>(std::move(steps));
  }
  if (type == "Punctuation") {
    return std::make_unique<CharacterSplit>(
        detail::isPunctuation, splitBehaviorNamed(detail::valueOr<std::string>(description, "behavior", "Isolated")));
  }
  if (type == "Digits") {
    const bool individual = detail::valueOr(description, "individual_digits", false);
    return std::make_unique<CharacterSplit>(detail::isNumeric,
                                            individual ? SplitBehavior::isolated : SplitBehavior::contiguous);
  }
  if (type == "CharDelimiterSplit") {
    const char32_t delimiter = singleCharacter(description.at("delimiter").get<std::string>(), "delimiter");
    return std::make_unique<CharacterSplit>([delimiter](char32_t c) { return c == delimiter; },
                                            SplitBehavior::removed);
  }
  if (type == "Sequence") {
    return std::make_unique<Sequence>(detail::sequenceSteps(description, "pretokenizers", makePreTokenizer));
  }
  throw detail::unsupportedType("pre-tokenizer", type);
}

}  // namespace

std::unique_ptr<PreTokenizer> makePreTokenizer(const Json& description) {
  return detail::readingJson([&] { return buildPreTokenizer(description); });
}

}  // namespace tokenizers
