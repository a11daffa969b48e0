#include "Lattix/files/DocumentFiles.h"

#include "Lattix/files/FilePersistence.h"

#include <spdlog/spdlog.h>

#include <climits>
#include <cstdint>
#include <set>

namespace lattix {
namespace fs = std::filesystem;
namespace {

// What the store adds to an id's last segment before it reaches the file
// system: "-parts", and around that the temporary name a file is written
// under before it is renamed into place: "." + name + "." + process id (at
// most 7 digits) + "." + a 32-bit random number (at most 10) + ".tmp".
constexpr std::size_t kPartsSuffix = 6;
constexpr std::size_t kTemporaryAffixes = 1 + 1 + 7 + 1 + 10 + 4;
constexpr std::size_t kLastSegmentRoom = NAME_MAX - kPartsSuffix - kTemporaryAffixes;
// "/documents/xx/" before the id, the suffixes after it.
constexpr std::size_t kPathOverhead = 14 + kPartsSuffix + kTemporaryAffixes;

// Why `id` names no file inside its shard folder, its length aside.
std::optional<std::string> shapeFault(std::string_view id) {
  if (id.empty()) return "is empty";
  if (id.front() == '/') return "is absolute";
  if (id.find('\0') != std::string_view::npos) return "holds a NUL character";
  if (id.find('\\') != std::string_view::npos) return "holds a backslash";
  for (std::size_t start = 0; start <= id.size();) {
    const auto end = std::min(id.find('/', start), id.size());
    const auto segment = id.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return "has an empty, \".\" or \"..\" segment";
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string DocumentFiles::shard(std::string_view documentId) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char byte : documentId) {
    hash ^= byte;
    hash *= 16777619u;
  }
  constexpr char digits[] = "0123456789abcdef";
  const auto low = hash & 0xffu;
  return {digits[low >> 4], digits[low & 0xfu]};
}

bool DocumentFiles::isShardName(std::string_view name) {
  auto isDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  return name.size() == 2 && isDigit(name[0]) && isDigit(name[1]);
}

std::optional<std::string> DocumentFiles::documentIdFault(std::string_view id) {
  if (auto fault = shapeFault(id)) return fault;
  for (std::size_t start = 0; start <= id.size();) {
    const auto end = std::min(id.find('/', start), id.size());
    const std::size_t length = end - start;
    const std::size_t room = end == id.size() ? kLastSegmentRoom : NAME_MAX;
    if (length > room) {
      return "is too long to name a file (a segment of " + std::to_string(length) + " bytes; at most " +
             std::to_string(room) + " fit)";
    }
    start = end + 1;
  }
  const std::size_t path = FilePersistence::getDefaultURL().string().size() + kPathOverhead + id.size();
  if (path >= PATH_MAX) {
    return "is too long to name a file (its path would hold " + std::to_string(path) + " bytes; at most " +
           std::to_string(PATH_MAX - 1) + " fit)";
  }
  return std::nullopt;
}

bool DocumentFiles::isSafeDocumentId(std::string_view id) { return !shapeFault(id); }

std::optional<std::string> DocumentFiles::documentKey(std::string_view id) {
  if (!isSafeDocumentId(id)) return std::nullopt;
  return "documents/" + shard(id) + "/" + std::string(id);
}

std::optional<std::string> DocumentFiles::partitionDataKey(std::string_view id) {
  auto key = documentKey(id);
  if (key) *key += "-parts";
  return key;
}

bool DocumentFiles::isFlat(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return false;
  for (const auto& entry : entries) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("._") || name == ".DS_Store") continue;
    std::error_code kindError;
    const bool isFolder = entry.is_directory(kindError);
    if (kindError || !isFolder || !isShardName(name)) return true;
  }
  return false;
}

std::vector<std::string> DocumentFiles::regularFiles(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, error);
  if (error) return files;
  for (auto entry = walk; entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    if (error) break;
    const auto name = entry->path().filename().string();
    if (name.starts_with("._")) {
      if (entry->is_directory(error)) entry.disable_recursion_pending();
      continue;
    }
    std::error_code kindError;
    if (entry->is_regular_file(kindError) && !kindError) {
      files.push_back(entry->path().lexically_relative(folder).generic_string());
    }
  }
  return files;
}

bool DocumentFiles::shardFlatLayout(const fs::path& root, const std::shared_ptr<spdlog::logger>& logger) {
  const auto documents = root / "documents";
  const auto aside = root / "documents-flat";
  auto info = [&](const std::string& line) {
    if (logger) logger->info(line);
  };
  auto error = [&](const std::string& line) {
    if (logger) logger->error(line);
  };

  std::error_code failure;
  if (fs::exists(aside, failure)) {
    info("documents: resuming the move into shards");
  } else {
    if (!isFlat(documents)) return true;
    fs::rename(documents, aside, failure);
    if (!failure) fs::create_directories(documents, failure);
    if (failure) {
      error("documents: could not set the flat folder aside to shard it: " + failure.message());
      return false;
    }
    info("documents: moving a flat folder into shards");
  }

  const auto files = regularFiles(aside);
  const auto total = files.size();
  std::size_t moved = 0;
  std::size_t failed = 0;
  std::set<fs::path> createdFolders;
  for (const auto& rel : files) {
    const auto source = aside / rel;
    const auto last = fs::path(rel).filename().string();
    if (last.find(".sb-") != std::string::npos) {
      std::error_code ignored;
      fs::remove(source, ignored);
      continue;
    }
    const std::string id = rel.ends_with("-parts") ? rel.substr(0, rel.size() - 6) : rel;
    const auto target = documents / shard(id) / rel;
    std::error_code moveError;
    if (!createdFolders.contains(target.parent_path())) {
      createdFolders.insert(target.parent_path());
      fs::create_directories(target.parent_path(), moveError);
    }
    if (!moveError) {
      if (fs::exists(target, moveError)) {
        fs::remove(source, moveError);
      } else if (!moveError) {
        fs::rename(source, target, moveError);
      }
    }
    if (moveError) {
      ++failed;
      error("documents: could not move " + rel + " into its shard: " + moveError.message());
      continue;
    }
    ++moved;
    if (moved % 10000 == 0) {
      info("documents: " + std::to_string(moved) + " of " + std::to_string(total) + " files in shards");
    }
  }

  if (failed > 0) {
    error("documents: " + std::to_string(moved) + " file(s) moved into shards, " + std::to_string(failed) +
          " left in documents-flat/ for the next start");
    return false;
  }
  fs::remove_all(aside, failure);
  if (failure) error("documents: the emptied flat folder could not be removed: " + failure.message());
  info("documents: " + std::to_string(moved) + " file(s) moved into shards");
  return true;
}

}  // namespace lattix
