#include "tokenizers/chat/Lexer.h"

#include "tokenizers/Error.h"
#include "tokenizers/chat/Escapes.h"

#include <algorithm>
#include <cctype>

namespace tokenizers::chat {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

class Lexer {
 public:
  // One newline at the very end of a template is not part of its output.
  explicit Lexer(std::string_view source) : source_(source.ends_with('\n') ? source.substr(0, source.size() - 1) : source) {}

  std::vector<Token> run() {
    bool stripNextText = false;
    bool trimNextNewline = false;
    while (position_ < source_.size()) {
      const std::size_t tag = findTag(position_);
      std::string text(source_.substr(position_, tag - position_));
      if (stripNextText) {
        std::size_t start = 0;
        while (start < text.size() && isSpace(text[start])) ++start;
        text.erase(0, start);
      } else if (trimNextNewline) {
        if (text.compare(0, 1, "\n") == 0) text.erase(0, 1);
      }
      stripNextText = trimNextNewline = false;
      if (tag == source_.size()) {
        pushText(std::move(text));
        break;
      }
      const char kind = source_[tag + 1];
      const char modifier = tag + 2 < source_.size() ? source_[tag + 2] : '\0';
      if (modifier == '-') {
        while (!text.empty() && isSpace(text.back())) text.pop_back();
      } else if (kind != '{' && modifier != '+') {
        stripIndentation(text, tag);
      }
      pushText(std::move(text));
      position_ = tag + 2 + (modifier == '-' || modifier == '+' ? 1 : 0);
      char closeModifier = '\0';
      if (kind == '#') {
        const std::size_t close = source_.find("#}", position_);
        if (close == std::string_view::npos) throw TokenizerError("Unterminated comment in the chat template.");
        closeModifier = close > position_ ? source_[close - 1] : '\0';
        line_ += countLines(source_.substr(position_, close - position_));
        position_ = close + 2;
      } else {
        tokens_.push_back({kind == '{' ? TokenKind::expressionOpen : TokenKind::statementOpen, "", line_});
        closeModifier = lexTag(kind == '{' ? '}' : '%');
        tokens_.push_back({kind == '{' ? TokenKind::expressionClose : TokenKind::statementClose, "", line_});
      }
      if (closeModifier == '-') {
        stripNextText = true;
      } else if (kind != '{' && closeModifier != '+') {
        trimNextNewline = true;
      }
    }
    tokens_.push_back({TokenKind::end, "", line_});
    return std::move(tokens_);
  }

 private:
  static std::size_t countLines(std::string_view text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
  }

  std::size_t findTag(std::size_t from) const {
    for (std::size_t i = from; i + 1 < source_.size(); ++i) {
      if (source_[i] == '{' && (source_[i + 1] == '{' || source_[i + 1] == '%' || source_[i + 1] == '#')) return i;
    }
    return source_.size();
  }

  // Removes the spaces and tabs that precede a block tag alone at the start
  // of its line (judged on the template's source, before other trimming).
  void stripIndentation(std::string& text, std::size_t tag) const {
    std::size_t start = tag;
    while (start > position_ && (source_[start - 1] == ' ' || source_[start - 1] == '\t')) --start;
    if (start != 0 && source_[start - 1] != '\n') return;
    const std::size_t indentation = std::min(tag - start, text.size());
    text.erase(text.size() - indentation);
  }

  void pushText(std::string text) {
    line_ += countLines(text);
    if (!text.empty()) tokens_.push_back({TokenKind::text, std::move(text), line_});
  }

  // Lexes the inside of a tag up to its closing delimiter; returns the
  // modifier before it ('-', '+' or '\0').
  char lexTag(char closing) {
    while (true) {
      while (position_ < source_.size() && isSpace(source_[position_])) {
        line_ += source_[position_] == '\n';
        ++position_;
      }
      if (position_ >= source_.size()) throw TokenizerError("Unterminated tag in the chat template.");
      const char c = source_[position_];
      auto closesHere = [&](std::size_t at) {
        return at + 1 < source_.size() && source_[at] == closing && source_[at + 1] == '}';
      };
      if (closesHere(position_)) {
        position_ += 2;
        return '\0';
      }
      if ((c == '-' || c == '+') && closesHere(position_ + 1)) {
        position_ += 3;
        return c;
      }
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        const std::size_t start = position_;
        while (position_ < source_.size() &&
               (std::isalnum(static_cast<unsigned char>(source_[position_])) || source_[position_] == '_')) {
          ++position_;
        }
        tokens_.push_back({TokenKind::name, std::string(source_.substr(start, position_ - start)), line_});
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        lexNumber();
      } else if (c == '\'' || c == '"') {
        lexString(c);
      } else {
        lexSymbol();
      }
    }
  }

  void lexNumber() {
    const std::size_t start = position_;
    bool isFloat = false;
    while (position_ < source_.size() && (std::isdigit(static_cast<unsigned char>(source_[position_])) || source_[position_] == '_')) ++position_;
    if (position_ + 1 < source_.size() && source_[position_] == '.' && std::isdigit(static_cast<unsigned char>(source_[position_ + 1]))) {
      isFloat = true;
      ++position_;
      while (position_ < source_.size() && std::isdigit(static_cast<unsigned char>(source_[position_]))) ++position_;
    }
    if (position_ < source_.size() && (source_[position_] == 'e' || source_[position_] == 'E')) {
      std::size_t probe = position_ + 1;
      if (probe < source_.size() && (source_[probe] == '+' || source_[probe] == '-')) ++probe;
      if (probe < source_.size() && std::isdigit(static_cast<unsigned char>(source_[probe]))) {
        isFloat = true;
        position_ = probe;
        while (position_ < source_.size() && std::isdigit(static_cast<unsigned char>(source_[position_]))) ++position_;
      }
    }
    std::string text;
    for (char c : source_.substr(start, position_ - start)) {
      if (c != '_') text.push_back(c);
    }
    tokens_.push_back({isFloat ? TokenKind::floating : TokenKind::integer, std::move(text), line_});
  }

  void lexString(char quote) {
    ++position_;
    std::string text;
    while (true) {
      if (position_ >= source_.size()) throw TokenizerError("Unterminated string in the chat template.");
      const char c = source_[position_++];
      if (c == quote) break;
      if (c != '\\') {
        line_ += c == '\n';
        text.push_back(c);
        continue;
      }
      if (position_ >= source_.size()) throw TokenizerError("Unterminated string in the chat template.");
      line_ += source_[position_] == '\n';
      position_ = readEscape(source_, position_ - 1, text);
    }
    tokens_.push_back({TokenKind::string, std::move(text), line_});
  }

  void lexSymbol() {
    static const char* twoCharacter[] = {"==", "!=", "<=", ">=", "//", "**"};
    for (const char* symbol : twoCharacter) {
      if (source_.compare(position_, 2, symbol) == 0) {
        tokens_.push_back({TokenKind::symbol, symbol, line_});
        position_ += 2;
        return;
      }
    }
    const char c = source_[position_];
    static const std::string_view single = "+-*/%~<>=()[]{}.,:|!";
    if (single.find(c) == std::string_view::npos) {
      throw TokenizerError(std::string("Unexpected character `") + c + "` in the chat template.");
    }
    tokens_.push_back({TokenKind::symbol, std::string(1, c), line_});
    ++position_;
  }

  std::string_view source_;
  std::size_t position_ = 0;
  std::size_t line_ = 1;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> lex(std::string_view source) { return Lexer(source).run(); }

}  // namespace tokenizers::chat
