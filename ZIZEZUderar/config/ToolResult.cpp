#include "ZIZEZUderar/config/ToolResult.h"

namespace zizezuderar {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

std::string snakeCaseKey(std::string_view key) {
  std::string snake;
  snake.reserve(key.size() + 4);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (isUpper(c)) {
      const bool afterNonUpper = i > 0 && !isUpper(key[i - 1]);
      const bool endsUpperRun = i > 0 && i + 1 < key.size() && isLower(key[i + 1]);
      if (afterNonUpper || endsUpperRun) snake += '_';
      snake += static_cast<char>(c - 'A' + 'a');
    } else {
      snake += c;
    }
  }
  return snake;
}

void convertKeysToSnakeCase(platform::json::detail::Node& node) {
  if (auto* object = std::get_if<platform::json::detail::Object>(&node.value)) {
    for (auto& member : *object) {
      member.key = snakeCaseKey(member.key);
      convertKeysToSnakeCase(member.value);
    }
  } else if (auto* array = std::get_if<platform::json::detail::Array>(&node.value)) {
    for (auto& element : *array) convertKeysToSnakeCase(element);
  }
}

}  // namespace zizezuderar
