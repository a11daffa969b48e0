// The documents folder of the data directory: one state file per document
// ("documents/<shard>/<id>") and one for its partition data (the same key
// followed by "-parts"), spread over 256 shard folders named by the low byte
// of the id's 32-bit FNV-1a hash ("00" … "ff").
//
// A document id may contain "/" (its files then lie in folders below the
// shard), but every document file stays inside its shard folder: an id that
// is empty, absolute, holds a NUL or a backslash, or has an empty, "." or
// ".." segment names no file (documentKey gives nothing). A new document is
// also refused an id whose files could not be created (documentIdFault): a
// segment longer than a file name may be (NAME_MAX), counting for the last
// segment the "-parts" suffix and the hidden temporary name a file is first
// written under, or a path longer than PATH_MAX below the data directory.
//
// Also the migration of an older flat documents folder into shards, run on
// the database's start-up task before any document file is read.
// Stateless; every function is safe from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace lattix {

class DocumentFiles {
 public:
  DocumentFiles() = delete;

  static std::string shard(std::string_view documentId);
  // Two characters, each a digit or a lower-case letter a-f.
  static bool isShardName(std::string_view name);
  // Why a new document cannot be filed under an id ("is empty", "holds a
  // NUL character", "is too long to name a file (…)", …); nothing when its
  // files can be made.
  static std::optional<std::string> documentIdFault(std::string_view documentId);
  // Whether a document id names a file inside its shard folder, whatever
  // its length (files filed earlier stay reachable).
  static bool isSafeDocumentId(std::string_view documentId);
  // "documents/<shard>/<id>", or nothing for an unsafe id.
  static std::optional<std::string> documentKey(std::string_view documentId);
  // The same followed by "-parts".
  static std::optional<std::string> partitionDataKey(std::string_view documentId);

  // Whether a documents folder holds anything besides shard folders,
  // "._" entries and ".DS_Store". A missing or empty folder is not flat.
  static bool isFlat(const std::filesystem::path& folder);
  // Relative paths of all regular files below the folder, in walk order;
  // "._" entries are skipped.
  static std::vector<std::string> regularFiles(const std::filesystem::path& folder);
  // Moves a flat "documents" folder under `root` into shards, resuming an
  // interrupted move; true when the folder is fully sharded afterwards.
  static bool shardFlatLayout(const std::filesystem::path& root, const std::shared_ptr<spdlog::logger>& logger);
};

}  // namespace lattix
