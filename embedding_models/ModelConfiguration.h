// ModelConfiguration: what to load as an embedding model, named by a hub
// repository id ("owner/name") or by a local checkpoint folder, and the
// process-wide catalogue of known embedding models, which starts with twelve
// built-in repositories and accepts more.
//
// Configurations are plain values. The catalogue is not synchronised: apart
// from its one-time creation its operations must not run concurrently with
// one another.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hub/HubClient.h"

namespace embedding_models {

class ModelConfiguration {
 public:
  struct RepositoryId {
    std::string id;
  };
  struct Directory {
    std::filesystem::path folder;
  };
  using Identifier = std::variant<RepositoryId, Directory>;

  explicit ModelConfiguration(RepositoryId id, std::optional<std::string> tokenizerId = std::nullopt,
                              std::optional<std::string> overrideTokenizer = std::nullopt);
  explicit ModelConfiguration(Directory directory, std::optional<std::string> tokenizerId = std::nullopt,
                              std::optional<std::string> overrideTokenizer = std::nullopt);

  Identifier id;
  const std::optional<std::string>& tokenizerId() const noexcept { return tokenizerId_; }
  const std::optional<std::string>& overrideTokenizer() const noexcept { return overrideTokenizer_; }

  /// The repository id, or the folder's last two path components joined by
  /// "/".
  std::string name() const;
  /// The folder itself, or the hub client's local folder of the repository
  /// (not tested for existence). Throws hub::HubError invalidName for an id
  /// that is not "owner/name" of safe characters.
  std::filesystem::path modelDirectory(const hub::HubClient& hub) const;

  // --- the catalogue ---------------------------------------------------------
  /// The map itself; direct access does not insert the built-in entries.
  static std::map<std::string, ModelConfiguration>& registry();
  /// Inserts the built-in configurations once.
  static void bootstrap();
  /// Inserts or replaces each configuration under its name, in order, after
  /// the built-in ones are in.
  static void registerConfigurations(const std::vector<ModelConfiguration>& configurations);
  /// The registered configuration of that exact name, else a new
  /// repository-id configuration for the text (not registered).
  static ModelConfiguration configuration(const std::string& id);
  /// Every registered configuration, in the map's order.
  static std::vector<ModelConfiguration> models();

  static const ModelConfiguration& bge_micro();
  static const ModelConfiguration& gte_tiny();
  static const ModelConfiguration& minilm_l6();
  static const ModelConfiguration& snowflake_xs();
  static const ModelConfiguration& minilm_l12();
  static const ModelConfiguration& bge_small();
  static const ModelConfiguration& multilingual_e5_small();
  static const ModelConfiguration& bge_base();
  static const ModelConfiguration& bge_large();
  static const ModelConfiguration& snowflake_lg();
  static const ModelConfiguration& bge_m3();
  static const ModelConfiguration& mixedbread_large();

 private:
  std::optional<std::string> tokenizerId_;
  std::optional<std::string> overrideTokenizer_;
};

}  // namespace embedding_models
