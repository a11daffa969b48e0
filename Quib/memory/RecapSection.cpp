#include "Quib/memory/RecapSection.h"

#include "platform/unicode/Graphemes.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace quib {

std::string recapAge(platform::time::Timestamp at, platform::time::Timestamp now) {
  const auto minutes = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::minutes>(now - at).count());
  if (minutes == 0) return "just now";
  if (minutes == 1) return "a minute ago";
  if (minutes < 60) return std::to_string(minutes) + " minutes ago";
  if (minutes < 120) return "an hour ago";
  if (minutes < 1440) return std::to_string(minutes / 60) + " hours ago";
  if (minutes < 2880) return "yesterday";
  return std::to_string(minutes / 1440) + " days ago";
}

std::string truncated(const std::string& text, std::int64_t bytes) {
  const std::int64_t room = bytes - 3;
  std::string kept;
  platform::unicode::forEachGrapheme(text, [&](std::string_view character) {
    if (static_cast<std::int64_t>(kept.size() + character.size()) > room) return false;
    kept += character;
    return true;
  });
  return kept + "…";
}

std::optional<std::string> recapSection(const std::vector<RecapEntry>& entries, platform::time::Timestamp now,
                                        std::int64_t maxTokens) {
  if (entries.empty() || maxTokens < 1) return std::nullopt;
  std::vector<RecapEntry> ordered(entries);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.at > b.at; });
  // Four bytes a token, without overflowing for huge budgets.
  const std::int64_t budget = maxTokens > std::numeric_limits<std::int64_t>::max() / 4
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : 4 * maxTokens;
  std::vector<std::string> lines;
  std::int64_t used = 0;
  for (const auto& entry : ordered) {
    std::string line = "- (" + recapAge(entry.at, now) + ") " + entry.text;
    const auto size = static_cast<std::int64_t>(line.size());
    if (lines.empty() && size > budget) {
      lines.push_back(truncated(line, budget));
      break;
    }
    if (used + size > budget) break;
    used += size;
    lines.push_back(std::move(line));
  }
  std::string block =
      "--- EARLIER IN THIS CONVERSATION ---\n"
      "Notes on what you and the user already discussed before the recent messages, most recent first. Treat them "
      "as shared history: build on them and don't re-ask what is settled, but never announce, list or recite them.";
  for (const auto& line : lines) block += "\n" + line;
  return block + "\n---";
}

std::int64_t recapMaxTokens(const kyr::KyrHome::Environment& environment) {
  constexpr std::int64_t kDefault = 600;
  const auto value = environment.find("QUIB_RECAP_MAX_TOKENS");
  if (value == environment.end()) return kDefault;
  std::string_view text = value->second;
  // from_chars takes a "-" but no "+".
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (text.front() == '-' && value->second.starts_with('+'))) return kDefault;
  std::int64_t tokens = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), tokens);
  if (error != std::errc() || end != text.data() + text.size()) return kDefault;
  return tokens;
}

}  // namespace quib
