#include <cstdio>

#include "platform/unicode/Graphemes.h"
#include "server/probe/Render.h"

namespace server::probe {
namespace {

// printf-style conversion; the program never changes the C locale, so the
// decimal point is "." and there is no grouping.
std::string printfFixed(const char* format, int digits, double value) {
  char buffer[512];
  const int length = std::snprintf(buffer, sizeof buffer, format, digits, value);
  if (length < 0) return {};
  if (static_cast<std::size_t>(length) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(length));
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(large.data(), large.size(), format, digits, value);
  large.pop_back();
  return large;
}

constexpr std::string_view kRuleBar = "\u2500";
constexpr std::size_t kRuleWidth = 70;

}  // namespace

std::string Render::f(float value, int digits) { return printfFixed("%.*f", digits, static_cast<double>(value)); }

std::string Render::signedFixed(float value, int digits) {
  return printfFixed("%+.*f", digits, static_cast<double>(value));
}

std::string Render::pct(float value, int digits) {
  const float percent = value * 100.0f;
  return f(percent, digits);
}

std::string Render::fixed(double value, int digits) { return printfFixed("%.*f", digits, value); }

std::string Render::fit(std::string_view text, std::size_t width) { return platform::unicode::fitToWidth(text, width); }

std::string Render::tok(const std::optional<std::string>& text) {
  if (!text) return "\u00B7";
  std::string quoted = "\"";
  for (const char c : *text) {
    if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

void Render::rule(std::ostream& out, std::string_view title) {
  std::string line = "\n";
  line += kRuleBar;
  line += kRuleBar;
  line += ' ';
  line += title;
  line += ' ';
  const std::size_t length = platform::unicode::graphemeCount(title);
  for (std::size_t i = length; i < kRuleWidth; ++i) line += kRuleBar;
  out << line << '\n';
}

}  // namespace server::probe
