#include "Kyr/home/EnvFile.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/Text.h"
#include "platform/unicode/Utf8.h"

#include <cstdlib>

namespace kyr {
namespace {

// The lines of `text`, cut at every line break, empty ones dropped.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  auto cut = [&](std::size_t end, std::size_t breakLength) {
    if (end > start) result.push_back(text.substr(start, end - start));
    start = end + breakLength;
  };
  for (std::size_t at = 0; at < text.size();) {
    char c = text[at];
    std::string_view rest = text.substr(at);
    std::size_t breakLength = 0;
    if (c == '\r' && rest.starts_with("\r\n")) {
      breakLength = 2;
    } else if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      breakLength = 1;
    } else if (rest.starts_with("\xC2\x85")) {
      breakLength = 2;
    } else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
      breakLength = 3;
    }
    if (breakLength > 0) {
      cut(at, breakLength);
      at += breakLength;
    } else {
      ++at;
    }
  }
  cut(text.size(), 0);
  return result;
}

std::string_view unquoted(std::string_view value) {
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'')) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::vector<EnvFile::Entry> EnvFile::parse(std::string_view text) {
  std::vector<Entry> entries;
  for (std::string_view line : lines(text)) {
    line = text::trimmingWhitespaceAndNewlines(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("export ")) line = text::trimmingWhitespaceAndNewlines(line.substr(7));
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = text::trimmingWhitespaceAndNewlines(line.substr(0, equals));
    if (key.empty()) continue;
    std::string_view value = unquoted(text::trimmingWhitespaceAndNewlines(line.substr(equals + 1)));
    entries.emplace_back(std::string(key), std::string(value));
  }
  return entries;
}

std::map<std::string, std::string> EnvFile::read(const std::filesystem::path& file) {
  std::map<std::string, std::string> values;
  auto bytes = readFileContents(PrivateFile::path(file));
  if (!bytes) return values;
  for (auto& [key, value] : parse(platform::unicode::repairedUtf8(*bytes))) values[key] = std::move(value);
  return values;
}

std::vector<std::string> EnvFile::apply(const std::filesystem::path& file, bool overwrite,
                                        const std::set<std::string>& denying) {
  std::vector<std::string> applied;
  for (const auto& [key, value] : read(file)) {
    if (denying.contains(key)) continue;
    // A NUL would cut the name or value short: such an entry cannot be set.
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) continue;
    if (::setenv(key.c_str(), value.c_str(), overwrite ? 1 : 0) == 0) applied.push_back(key);
  }
  return applied;
}

}  // namespace kyr
