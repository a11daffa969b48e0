// Embedding profiles of the on-device embedder: which model to embed with
// (a hub repository, optionally pinned to a revision, or a folder), the
// instructions put in front of queries and documents, how many leading
// vector components to keep, how many tokens one input may have, and the
// label of the vector space the vectors belong to. Vectors are comparable
// only under equal labels.
//
// Plain values; resolving a name never touches the disk or the network.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json/Codec.h"

namespace embedder {

/// Why a text is embedded; coded as "query" or "document".
enum class Role { query, document };

std::string_view rawValue(Role role) noexcept;
std::optional<Role> roleFromRawValue(std::string_view text) noexcept;

struct Profile {
  struct Hub {
    std::string id;
    std::optional<std::string> revision;  // absent: the branch "main"
    bool operator==(const Hub&) const = default;
  };
  struct Directory {
    std::filesystem::path folder;
    bool operator==(const Directory&) const = default;
  };
  using Source = std::variant<Hub, Directory>;

  static constexpr std::string_view voyage4NanoRepo = "dov-studios/voyage-4-nano-mlx-8bit";
  static constexpr std::string_view voyage4NanoRevision = "5b5f4aff4bd03236bb957dc3b9400fa0eedc8f4c";

  /// Without `vectorSpace` the label is the repository id (or the folder's
  /// name), with "@" and the dimension appended when one is given.
  Profile(Source source, std::optional<std::string> queryPrompt, std::optional<std::string> documentPrompt,
          std::optional<std::int64_t> outputDimension, std::int64_t maxTokens,
          std::optional<std::string> vectorSpace = std::nullopt);

  Source source;
  std::optional<std::string> queryPrompt;
  std::optional<std::string> documentPrompt;
  std::optional<std::int64_t> outputDimension;
  std::int64_t maxTokens;
  std::string vectorSpace;

  bool operator==(const Profile&) const = default;

  /// The repository id, or the folder's path.
  std::string model() const;
  /// The hub source's revision; always absent for a folder.
  std::optional<std::string> revision() const;
  const std::optional<std::string>& prompt(Role role) const;

  /// The built-in default profile.
  static const Profile& voyage4Nano();
  /// The built-in profiles by repository id.
  static const std::map<std::string, Profile>& known();

  /// A profile for a configured model name: a folder when the trimmed name
  /// begins with "/", "~" or "."; else "id" or "id@revision", a known id
  /// keeping its profile (with the given revision, if any). Throws
  /// std::invalid_argument for a name that holds no repository id (empty,
  /// or only "@" characters).
  static Profile resolve(std::string_view name);
};

}  // namespace embedder

template <>
struct platform::json::Codec<embedder::Role> {
  static void encode(Encoder& out, embedder::Role role) { out.string(embedder::rawValue(role)); }
  static embedder::Role decode(const Decoder& in);
};
