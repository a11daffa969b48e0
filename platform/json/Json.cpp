#include "platform/json/Json.h"

namespace platform::json {
namespace {

// Whether arrays and objects nest deeper than `limit` (strings skipped).
bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// nlohmann's messages begin with "[json.exception.parse_error.101] ".
std::string withoutExceptionTag(const std::string& message) {
  if (!message.starts_with('[')) return message;
  auto end = message.find("] ");
  return end == std::string::npos ? message : message.substr(end + 2);
}

}  // namespace

nlohmann::json parse(std::string_view text) {
  if (nestsDeeperThan(text, maximumNesting)) {
    throw DecodeError::dataCorrupted(
        "", "The given data was not valid JSON: nested deeper than " + std::to_string(maximumNesting) + " levels.");
  }
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& error) {
    throw DecodeError::dataCorrupted("", "The given data was not valid JSON: " + withoutExceptionTag(error.what()));
  }
}

}  // namespace platform::json
