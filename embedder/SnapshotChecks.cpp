#include "embedder/SnapshotChecks.h"

#include "Kyr/home/PrivateFile.h"
#include "hub/Glob.h"
#include "platform/json/Json.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/Graphemes.h"
#include "platform/unicode/Utf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace embedder {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> readWhole(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  if (!input) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  if (input.bad()) return std::nullopt;
  return bytes;
}

bool isRegularFile(const fs::path& path) { return fileSize(path).has_value(); }

bool isNonEmptyRegularFile(const fs::path& path) {
  const auto size = fileSize(path);
  return size && *size > 0;
}

// What is read of model.safetensors.index.json.
struct SafetensorsIndex {
  std::map<std::string, std::string> weightMap;

  static SafetensorsIndex decode(const platform::json::Decoder& in) {
    return {in.object().required<std::map<std::string, std::string>>("weight_map")};
  }
};

bool indexedShardsPresent(const fs::path& folder, const fs::path& index) {
  const auto text = readWhole(index);
  if (!text) return false;
  SafetensorsIndex decoded;
  try {
    decoded = platform::json::decode<SafetensorsIndex>(*text);
  } catch (const std::exception&) {
    return false;
  }
  if (decoded.weightMap.empty()) return false;
  std::set<std::string> shards;
  for (const auto& [tensor, shard] : decoded.weightMap) shards.insert(shard);
  return std::all_of(shards.begin(), shards.end(),
                     [&](const std::string& shard) { return isNonEmptyRegularFile(folder / fs::path(shard)); });
}

bool anySafetensorsEntry(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return false;
  for (const auto& entry : entries) {
    if (entry.path().extension() == ".safetensors" && isNonEmptyRegularFile(entry.path())) return true;
  }
  return false;
}

// A hexadecimal digit as one character: ASCII or its full-width form.
bool isHexDigit(std::string_view character) {
  if (character.size() == 1) {
    const char c = character[0];
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  if (character.size() != 3 || static_cast<unsigned char>(character[0]) != 0xEF) return false;
  const auto second = static_cast<unsigned char>(character[1]);
  const auto third = static_cast<unsigned char>(character[2]);
  return (second == 0xBC && ((third >= 0x90 && third <= 0x99) || (third >= 0xA1 && third <= 0xA6))) ||
         (second == 0xBD && third >= 0x81 && third <= 0x86);
}

// Whether `rest` starts with a line break; its length in bytes, else 0.
std::size_t lineBreakLength(std::string_view rest) {
  if (rest.starts_with("\r\n")) return 2;
  const char c = rest[0];
  if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
  if (rest.starts_with("\xC2\x85")) return 2;
  if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
  return 0;
}

}  // namespace

std::optional<std::uint64_t> fileSize(const fs::path& path) noexcept {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool hasWeights(const fs::path& folder) noexcept {
  try {
    const auto index = folder / "model.safetensors.index.json";
    if (isRegularFile(index)) return indexedShardsPresent(folder, index);
    return isNonEmptyRegularFile(folder / "model.safetensors") || anySafetensorsEntry(folder);
  } catch (const std::exception&) {
    return false;
  }
}

bool wantsTokenizer(const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  return std::any_of(patterns.begin(), patterns.end(), [](const std::string& pattern) {
    return platform::unicode::lowercased(pattern).find("tokenizer") != std::string::npos ||
           hub::globMatches(pattern, "tokenizer.json");
  });
}

bool isMaterialized(const fs::path& folder, const std::vector<std::string>& patterns) {
  if (!isRegularFile(folder / "config.json") || !hasWeights(folder)) return false;
  if (!wantsTokenizer(patterns)) return true;
  return isRegularFile(folder / "tokenizer.json") || isRegularFile(folder / "tokenizer_config.json");
}

bool isShortHash(const std::optional<std::string>& revision) {
  if (!revision) return false;
  const auto characters = platform::unicode::graphemes(*revision);
  return characters.size() >= 7 && characters.size() < 40 &&
         std::all_of(characters.begin(), characters.end(), isHexDigit);
}

bool isCommit(const std::optional<std::string>& revision) {
  if (!revision) return false;
  const auto characters = platform::unicode::graphemes(*revision);
  return characters.size() == 40 && std::all_of(characters.begin(), characters.end(), isHexDigit);
}

bool matchesRevision(const fs::path& folder, const std::optional<std::string>& revision) {
  // Branch and tag names are never checked against a snapshot; a commit
  // hash, full or short, must be the snapshot's recorded commit itself.
  if (!isCommit(revision) && !isShortHash(revision)) return true;
  const auto recorded = snapshotCommit(folder);
  return recorded && platform::unicode::lowercased(*recorded) == platform::unicode::lowercased(*revision);
}

std::optional<std::string> snapshotCommit(const fs::path& folder) {
  const auto text = readWhole(folder / ".cache" / "huggingface" / "download" / "config.json.metadata");
  if (!text || !platform::unicode::isValidUtf8(*text)) return std::nullopt;
  std::string_view rest(*text);
  std::string_view line;
  while (!rest.empty()) {
    std::size_t end = 0;
    std::size_t breakLength = 0;
    while (end < rest.size() && (breakLength = lineBreakLength(rest.substr(end))) == 0) ++end;
    line = rest.substr(0, end);
    rest.remove_prefix(std::min(rest.size(), end + breakLength));
    if (!line.empty()) break;
  }
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = line.find_last_not_of(" \t");
  return std::string(line.substr(first, last - first + 1));
}

std::vector<fs::path> deduplicated(const std::vector<fs::path>& paths) {
  std::set<std::string> seen;
  std::vector<fs::path> kept;
  for (const auto& path : paths) {
    if (seen.insert(kyr::PrivateFile::path(path)).second) kept.push_back(path);
  }
  return kept;
}

}  // namespace embedder
