#include "platform/json/detail/Writer.h"

#include "platform/crypto/Hex.h"
#include "platform/json/Errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace platform::json::detail {
namespace {

// Where the writer is, kept on the stack; read only to name a failure.
struct Position {
  const Position* parent;
  std::string_view key;
  std::size_t index;
  bool isIndex;
};

std::string pathOf(const Position* position) {
  std::vector<const Position*> steps;
  for (; position; position = position->parent) steps.push_back(position);
  std::string path;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (!path.empty()) path += '.';
    if ((*step)->isIndex) {
      path += std::to_string((*step)->index);
    } else {
      path += (*step)->key;
    }
  }
  return path;
}

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8SequenceLength(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

class TextWriter {
 public:
  explicit TextWriter(const WriteOptions& options) : options_(options) {}

  std::string finish(const Node& root) {
    value(root, nullptr, 0);
    return std::move(out_);
  }

 private:
  void value(const Node& node, const Position* at, int depth) {
    std::visit([&](const auto& payload) { scalarOrContainer(payload, at, depth); }, node.value);
  }

  void scalarOrContainer(std::monostate, const Position*, int) { out_ += "null"; }
  void scalarOrContainer(bool value, const Position*, int) { out_ += value ? "true" : "false"; }
  void scalarOrContainer(std::int64_t value, const Position*, int) { appendNumber(value); }
  void scalarOrContainer(std::uint64_t value, const Position*, int) { appendNumber(value); }
  void scalarOrContainer(double value, const Position* at, int) { floatingPoint(value, at); }
  void scalarOrContainer(float value, const Position* at, int) { floatingPoint(value, at); }
  void scalarOrContainer(const std::string& value, const Position*, int) { string(value); }

  void scalarOrContainer(const Array& elements, const Position* at, int depth) {
    if (elements.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (i > 0) out_ += ',';
      newline(depth + 1);
      Position here{at, {}, i, true};
      value(elements[i], &here, depth + 1);
    }
    newline(depth);
    out_ += ']';
  }

  void scalarOrContainer(const Object& members, const Position* at, int depth) {
    if (members.empty()) {
      out_ += "{}";
      return;
    }
    std::vector<const Member*> order;
    order.reserve(members.size());
    for (const auto& member : members) order.push_back(&member);
    if (options_.sortKeys) {
      std::stable_sort(order.begin(), order.end(),
                       [](const Member* a, const Member* b) { return a->key < b->key; });
    }
    out_ += '{';
    bool first = true;
    for (const Member* member : order) {
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      string(member->key);
      out_ += options_.pretty ? " : " : ":";
      Position here{at, member->key, 0, false};
      value(member->value, &here, depth + 1);
    }
    newline(depth);
    out_ += '}';
  }

  void newline(int depth) {
    if (!options_.pretty) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  template <class Number>
  void appendNumber(Number value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
  }

  // The shortest digits that read back as `value`: in plain decimals from
  // 0.0001 up to the largest whole number the type holds exactly (2^53 for
  // double, 2^24 for float), in exponent form outside that range. A whole
  // number has no fraction: 2.0 is written 2.
  template <class Floating>
  void floatingPoint(Floating value, const Position* at) {
    if (std::isfinite(value)) {
      constexpr Floating wholeLimit =
          std::is_same_v<Floating, float> ? Floating(16777216.0) : Floating(9007199254740992.0);
      Floating magnitude = std::fabs(value);
      bool plain = magnitude == 0 || (magnitude >= Floating(0.0001) && magnitude < wholeLimit);
      char buffer[64];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                     plain ? std::chars_format::fixed : std::chars_format::scientific);
      out_.append(buffer, end);
      return;
    }
    const char* name = std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    if (options_.nonFinite == NonFiniteNumbers::strings) {
      string(name);
      return;
    }
    if (options_.nonFinite == NonFiniteNumbers::symbols) {
      string(std::isnan(value) ? "NaN" : (value > 0 ? "+\u221e" : "-\u221e"));
      return;
    }
    std::string path = pathOf(at);
    throw EncodeError(std::string("Unable to encode ") + name + " directly in JSON" +
                      (path.empty() ? "" : " at `" + path + "`") + ".");
  }

  void string(std::string_view text) {
    out_ += '"';
    while (!text.empty()) {
      unsigned char c = static_cast<unsigned char>(text.front());
      std::size_t length = utf8SequenceLength(text);
      if (length == 0) {
        out_ += "\xEF\xBF\xBD";
        text.remove_prefix(1);
        continue;
      }
      if (length > 1) {
        out_.append(text.substr(0, length));
      } else if (c == '"') {
        out_ += "\\\"";
      } else if (c == '\\') {
        out_ += "\\\\";
      } else if (c == '/' && options_.escapeSlashes) {
        out_ += "\\/";
      } else if (c == '\n') {
        out_ += "\\n";
      } else if (c == '\r') {
        out_ += "\\r";
      } else if (c == '\t') {
        out_ += "\\t";
      } else if (c == '\b') {
        out_ += "\\b";
      } else if (c == '\f') {
        out_ += "\\f";
      } else if (c < 0x20) {
        out_ += "\\u00";
        crypto::appendHex(out_, c);
      } else {
        out_ += static_cast<char>(c);
      }
      text.remove_prefix(length);
    }
    out_ += '"';
  }

  const WriteOptions& options_;
  std::string out_;
};

}  // namespace

std::string write(const Node& root, const WriteOptions& options) {
  return TextWriter(options).finish(root);
}

}  // namespace platform::json::detail
