#include "tokenizers/Decoder.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/ByteLevel.h"
#include "tokenizers/detail/ByteToken.h"
#include "tokenizers/detail/Json.h"
#include "tokenizers/detail/Regex.h"
#include "tokenizers/detail/Unicode.h"

#include <optional>

namespace tokenizers {
namespace {

using detail::Json;
using Tokens = std::vector<std::string>;

std::string replaceLiteral(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t previous = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, previous)) {
    out.append(text.substr(previous, found - previous));
    out.append(to);
    previous = found + from.size();
  }
  out.append(text.substr(previous));
  return out;
}

class ByteLevel final : public Decoder {
 public:
  Tokens decodeChain(Tokens tokens) const override {
    std::string bytes;
    for (const auto& token : tokens) {
      const std::size_t mark = bytes.size();
      bool spelled = true;
      for (std::size_t i = 0; i < token.size();) {
        const auto byte = detail::byteOfAlphabetCharacter(detail::nextCodePoint(token, i));
        if (!byte) {
          spelled = false;
          break;
        }
        bytes.push_back(static_cast<char>(*byte));
      }
      // A token outside the byte alphabet (an added token) stands for itself.
      if (!spelled) {
        bytes.resize(mark);
        bytes += token;
      }
    }
    return {detail::sanitizeUtf8(bytes)};
  }
};

class Metaspace final : public Decoder {
 public:
  Metaspace(std::string replacement, bool stripFirst) : replacement_(std::move(replacement)), stripFirst_(stripFirst) {}
  Tokens decodeChain(Tokens tokens) const override {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      tokens[i] = replaceLiteral(tokens[i], replacement_, i == 0 && stripFirst_ ? "" : " ");
    }
    return tokens;
  }

 private:
  std::string replacement_;
  bool stripFirst_;
};

class WordPiece final : public Decoder {
 public:
  WordPiece(std::string prefix, bool cleanup) : prefix_(std::move(prefix)), cleanup_(cleanup) {}
  Tokens decodeChain(Tokens tokens) const override {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      auto& token = tokens[i];
      if (i != 0) {
        if (token.compare(0, prefix_.size(), prefix_) == 0) {
          token.erase(0, prefix_.size());
        } else {
          token = " " + token;
        }
      }
      if (cleanup_) token = cleanupSpaces(token);
    }
    return tokens;
  }

  // Undoes the spaces word-level tokenisation puts before punctuation and
  // English contractions.
  static std::string cleanupSpaces(std::string text) {
    static const std::pair<const char*, const char*> rules[] = {
        {" .", "."}, {" ?", "?"}, {" !", "!"}, {" ,", ","}, {" ' ", "'"}, {" n't", "n't"},
        {" 'm", "'m"}, {" do not", " don't"}, {" 's", "'s"}, {" 've", "'ve"}, {" 're", "'re"}};
    for (const auto& [from, to] : rules) text = replaceLiteral(text, from, to);
    return text;
  }

 private:
  std::string prefix_;
  bool cleanup_;
};

class ByteFallback final : public Decoder {
 public:
  Tokens decodeChain(Tokens tokens) const override {
    Tokens out;
    std::string pending;
    std::size_t pendingCount = 0;
    auto flush = [&] {
      if (pendingCount == 0) return;
      if (detail::sanitizeUtf8(pending) == pending) {
        out.push_back(pending);
      } else {
        for (std::size_t i = 0; i < pendingCount; ++i) out.emplace_back("\xEF\xBF\xBD");
      }
      pending.clear();
      pendingCount = 0;
    };
    for (auto& token : tokens) {
      if (auto byte = detail::byteOfToken(token)) {
        pending.push_back(static_cast<char>(*byte));
        ++pendingCount;
      } else {
        flush();
        out.push_back(std::move(token));
      }
    }
    flush();
    return out;
  }
};

class Fuse final : public Decoder {
 public:
  Tokens decodeChain(Tokens tokens) const override {
    std::string joined;
    for (const auto& token : tokens) joined += token;
    return {joined};
  }
};

class Strip final : public Decoder {
 public:
  Strip(std::string content, std::size_t start, std::size_t stop)
      : content_(std::move(content)), start_(start), stop_(stop) {}
  Tokens decodeChain(Tokens tokens) const override {
    for (auto& token : tokens) {
      std::size_t begin = 0, end = token.size();
      for (std::size_t i = 0; i < start_ && token.compare(begin, content_.size(), content_) == 0 && begin < end; ++i) {
        begin += content_.size();
      }
      for (std::size_t i = 0; i < stop_ && end >= begin + content_.size() &&
                              token.compare(end - content_.size(), content_.size(), content_) == 0;
           ++i) {
        end -= content_.size();
      }
      token = token.substr(begin, end - begin);
    }
    return tokens;
  }

 private:
  std::string content_;
  std::size_t start_, stop_;
};

class Replace final : public Decoder {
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
  Tokens decodeChain(Tokens tokens) const override {
    for (auto& token : tokens) token = regex_ ? regex_->replaceAll(token, content_) : replaceLiteral(token, literal_, content_);
    return tokens;
  }

 private:
  std::optional<detail::Regex> regex_;
  std::string literal_;
  std::string content_;
};

class BpeSuffix final : public Decoder {
 public:
  explicit BpeSuffix(std::string suffix) : suffix_(std::move(suffix)) {}
  Tokens decodeChain(Tokens tokens) const override {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      tokens[i] = replaceLiteral(tokens[i], suffix_, i + 1 == tokens.size() ? "" : " ");
    }
    return tokens;
  }

 private:
  std::string suffix_;
};

// Connectionist temporal classification output: repeats collapse, the pad
// token disappears and the word delimiter becomes a space.
class Ctc final : public Decoder {
 public:
  Ctc(std::string padToken, std::string wordDelimiter, bool cleanup)
      : padToken_(std::move(padToken)), wordDelimiter_(std::move(wordDelimiter)), cleanup_(cleanup) {}
  Tokens decodeChain(Tokens tokens) const override {
    Tokens out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i > 0 && tokens[i] == tokens[i - 1]) continue;
      if (tokens[i] == padToken_) continue;
      std::string token = replaceLiteral(tokens[i], wordDelimiter_, " ");
      if (cleanup_) token = WordPiece::cleanupSpaces(std::move(token));
      if (!token.empty()) out.push_back(std::move(token));
    }
    return out;
  }

 private:
  std::string padToken_, wordDelimiter_;
  bool cleanup_;
};

class Sequence final : public Decoder {
 public:
  explicit Sequence(std::vector<std::unique_ptr<Decoder>> steps) : steps_(std::move(steps)) {}
  Tokens decodeChain(Tokens tokens) const override {
    for (const auto& step : steps_) tokens = step->decodeChain(std::move(tokens));
    return tokens;
  }

 private:
  std::vector<std::unique_ptr<Decoder>> steps_;
};

std::unique_ptr<Decoder> makeMetaspace(const Json& description) {
  const auto replacement = detail::valueOr<std::string>(description, "replacement", "\u2581");
  bool stripFirst = detail::valueOr(description, "add_prefix_space", true);
  if (const Json* scheme = detail::member(description, "prepend_scheme")) stripFirst = scheme->get<std::string>() != "never";
  return std::make_unique<Metaspace>(replacement, stripFirst);
}

}  // namespace

namespace {

std::unique_ptr<Decoder> buildDecoder(const Json& description) {
  const std::string type = detail::typeOf(description, "decoder");
  if (type == "ByteLevel") return std::make_unique<ByteLevel>();
  if (type == "Metaspace") return makeMetaspace(description);
  if (type == "WordPiece") {
    return std::make_unique<WordPiece>(detail::valueOr<std::string>(description, "prefix", "##"),
                                       detail::valueOr(description, "cleanup", true));
  }
  if (type == "ByteFallback") return std::make_unique<ByteFallback>();
  if (type == "Fuse") return std::make_unique<Fuse>();
  if (type == "Strip") {
    return std::make_unique<Strip>(description.at("content").get<std::string>(),
                                   detail::valueOr<std::size_t>(description, "start", 0),
                                   detail::valueOr<std::size_t>(description, "stop", 0));
  }
  if (type == "Replace") {
    return std::make_unique<Replace>(description.at("pattern"), description.at("content").get<std::string>());
  }
  if (type == "BPEDecoder") return std::make_unique<BpeSuffix>(detail::valueOr<std::string>(description, "suffix", "</w>"));
  if (type == "CTC") {
    return std::make_unique<Ctc>(detail::valueOr<std::string>(description, "pad_token", "<pad>"),
                                 detail::valueOr<std::string>(description, "word_delimiter_token", "|"),
                                 detail::valueOr(description, "cleanup", true));
  }
  if (type == "Sequence") {
    return std::make_unique<Sequence>(detail::sequenceSteps(description, "decoders", makeDecoder));
  }
  throw detail::unsupportedType("decoder", type);
}

}  // namespace

std::unique_ptr<Decoder> makeDecoder(const Json& description) {
  return detail::readingJson([&] { return buildDecoder(description); });
}

}  // namespace tokenizers
