#include "ZIZEZUderar/config/EnvironmentSwitches.h"

#include <cstdlib>
#include <string>

namespace zizezuderar {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool fourGDNSwitch(std::optional<std::string_view> value) {
  if (!value) return true;
  std::string_view text = *value;
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered != "0" && lowered != "false" && lowered != "off";
}

bool qwen35FourGDNEnabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("MLX_QWEN_FOUR_GDN");
    return fourGDNSwitch(value ? std::optional<std::string_view>(value) : std::nullopt);
  }();
  return enabled;
}

}  // namespace zizezuderar
