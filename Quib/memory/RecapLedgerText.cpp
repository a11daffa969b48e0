#include "Quib/memory/RecapLedgerText.h"

#include "Kyr/records/KyrRecord.h"
#include "platform/unicode/CharacterCategory.h"
#include "platform/unicode/Graphemes.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace quib {
namespace {

bool isLineBreak(int codePoint) {
  return (codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85 || codePoint == 0x2028 || codePoint == 0x2029;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const auto& piece : pieces) text += (text.empty() ? "" : " ") + piece;
  return text;
}

void newestFirst(std::vector<RecapEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.at > b.at; });
}

}  // namespace

std::vector<std::string> trimmedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  const auto flush = [&] {
    // With the line breaks split off, the white space left is horizontal.
    const auto trimmed = platform::unicode::trimWhitespace(current);
    if (!trimmed.empty()) lines.emplace_back(trimmed);
    current.clear();
  };
  for (const auto& point : platform::unicode::codePoints(text)) {
    if (isLineBreak(point.value)) {
      flush();
    } else {
      current += point.bytes;
    }
  }
  flush();
  return lines;
}

std::vector<RecapEntry> mergeRecaps(const std::vector<RecapEntry>& first, const std::vector<RecapEntry>& second) {
  std::vector<RecapEntry> all(first);
  all.insert(all.end(), second.begin(), second.end());
  newestFirst(all);
  std::set<std::string> seen;
  std::vector<RecapEntry> merged;
  for (auto& entry : all) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(entry.at.time_since_epoch()).count();
    if (seen.insert(std::to_string(seconds) + "|" + entry.text).second) merged.push_back(std::move(entry));
  }
  return merged;
}

std::string recapDocumentId(const std::string& lowerCasedOwnerId, const std::optional<kyr::KyrApp>& app) {
  if (!app) return "chat-recap-" + lowerCasedOwnerId;
  const std::string candidate = "recap-" + lowerCasedOwnerId;
  if (!kyr::KyrRecord::isValidID(candidate)) return candidate;
  return kyr::KyrRecord::documentID(*app, kyr::KyrRecord::Kind::memory(), candidate);
}

std::vector<std::string> encodeLedger(const std::vector<RecapEntry>& entries) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const auto& entry : entries) {
    texts.push_back("[" + platform::time::formatISO8601(entry.at) + "] " + joined(trimmedLines(entry.text)));
  }
  return texts;
}

std::vector<RecapEntry> parseLedger(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& text : texts) all += (all.empty() ? "" : "\n") + text;
  std::vector<RecapEntry> entries;
  for (const auto& line : trimmedLines(all)) {
    const auto close = line.find(']');
    if (line.front() == '[' && close != std::string::npos) {
      if (const auto at = platform::time::parseISO8601(std::string_view(line).substr(1, close - 1))) {
        entries.push_back({*at, std::string(platform::unicode::trimWhitespace(std::string_view(line).substr(close + 1)))});
        continue;
      }
    }
    if (!entries.empty()) entries.back().text += " " + line;
  }
  std::erase_if(entries, [](const RecapEntry& entry) { return entry.text.empty(); });
  newestFirst(entries);
  return entries;
}

std::string recapFallback(const std::string& summary) {
  auto lines = trimmedLines(summary);
  if (!lines.empty() && lines.front().starts_with("**")) lines.erase(lines.begin());
  std::string text = joined(lines);
  for (auto bold = text.find("**"); bold != std::string::npos; bold = text.find("**", bold)) text.erase(bold, 2);
  if (platform::unicode::graphemeCount(text) <= 400) return text;
  return std::string(platform::unicode::firstGraphemes(text, 399)) + "…";
}

}  // namespace quib
