#include "ZIZEZUderar/toolcalls/NamedJSONCallScanner.h"

#include "ZIZEZUderar/toolcalls/JSONPrefixScanner.h"

namespace zizezuderar {

namespace {

bool isWhitespaceByte(char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }
bool endsName(char byte) { return isWhitespaceByte(byte) || byte == '{'; }

struct Arguments {
  enum class Kind { notBegun, invalid, open, complete };
  Kind kind;
  std::string_view object;
};

// The argument object that follows a name, from the delimiter byte on.
Arguments readArguments(std::string_view text) {
  std::size_t at = 0;
  int whitespace = 0;
  while (at < text.size() && isWhitespaceByte(text[at])) {
    if (++whitespace > 8) return {Arguments::Kind::invalid, {}};
    ++at;
  }
  if (at == text.size()) return {Arguments::Kind::notBegun, {}};
  if (text[at] != '{') return {Arguments::Kind::invalid, {}};
  JSONPrefixScanner scanner;
  const auto result = scanner.scan(text.substr(at));
  switch (result.kind) {
    case JSONPrefixScanner::Result::Kind::complete:
      return {Arguments::Kind::complete, text.substr(at, result.length)};
    case JSONPrefixScanner::Result::Kind::needsMoreInput:
      return {Arguments::Kind::open, {}};
    default:
      return {Arguments::Kind::invalid, {}};
  }
}

}  // namespace

std::optional<NamedJSONCallScanner> NamedJSONCallScanner::make(const std::set<std::string>& names) {
  NamedJSONCallScanner scanner;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    std::size_t node = 0;
    for (const char byte : name) {
      const auto key = static_cast<std::uint8_t>(byte);
      const auto found = scanner.children_[node].find(key);
      if (found != scanner.children_[node].end()) {
        node = found->second;
        continue;
      }
      scanner.children_.emplace_back();
      scanner.terminal_.push_back(false);
      const std::size_t child = scanner.children_.size() - 1;
      scanner.children_[node][key] = child;
      node = child;
    }
    scanner.terminal_[node] = true;
    scanner.maximumNameLength_ = std::max(scanner.maximumNameLength_, name.size());
  }
  if (scanner.maximumNameLength_ == 0) return std::nullopt;
  return scanner;
}

NamedJSONCallScanner::Scan NamedJSONCallScanner::scan(std::string_view text) const {
  std::size_t node = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char byte = text[at];
    if (endsName(byte)) {
      if (!terminal_[node]) return {};
      const std::string_view name = text.substr(0, at);
      const Arguments arguments = readArguments(text.substr(at));
      switch (arguments.kind) {
        case Arguments::Kind::notBegun:
          return {Scan::Kind::prefix, {}, {}};
        case Arguments::Kind::invalid:
          return {};
        case Arguments::Kind::open:
          return {Scan::Kind::openArguments, name, {}};
        case Arguments::Kind::complete:
          return {Scan::Kind::complete, name, arguments.object};
      }
    }
    const auto found = children_[node].find(static_cast<std::uint8_t>(byte));
    if (found == children_[node].end()) return {};
    node = found->second;
  }
  return {Scan::Kind::prefix, {}, {}};
}

std::optional<NamedJSONCallScanner::Split> NamedJSONCallScanner::split(std::string_view text) {
  std::size_t delimiter = 0;
  while (delimiter < text.size() && !endsName(text[delimiter])) ++delimiter;
  if (delimiter == text.size() || delimiter == 0) return std::nullopt;
  const Arguments arguments = readArguments(text.substr(delimiter));
  if (arguments.kind != Arguments::Kind::complete) return std::nullopt;
  const std::size_t objectEnd = static_cast<std::size_t>(arguments.object.data() - text.data()) + arguments.object.size();
  for (std::size_t at = objectEnd; at < text.size(); ++at) {
    if (!isWhitespaceByte(text[at])) return std::nullopt;
  }
  return Split{text.substr(0, delimiter), arguments.object};
}

}  // namespace zizezuderar
