#include "embedding_models/ModelConfiguration.h"

namespace embedding_models {

namespace {
enum class BootstrapState { notStarted, inProgress, done };
BootstrapState bootstrapState = BootstrapState::notStarted;

const ModelConfiguration& builtIn(const char* id) {
  // Each built-in configuration is made once, on first use, and lives for
  // the process.
  static std::map<std::string, ModelConfiguration> made;
  auto found = made.find(id);
  if (found == made.end()) found = made.emplace(id, ModelConfiguration(ModelConfiguration::RepositoryId{id})).first;
  return found->second;
}
}  // namespace

ModelConfiguration::ModelConfiguration(RepositoryId repositoryId, std::optional<std::string> tokenizerId,
                                       std::optional<std::string> overrideTokenizer)
    : id(std::move(repositoryId)),
      tokenizerId_(std::move(tokenizerId)),
      overrideTokenizer_(std::move(overrideTokenizer)) {}

ModelConfiguration::ModelConfiguration(Directory directory, std::optional<std::string> tokenizerId,
                                       std::optional<std::string> overrideTokenizer)
    : id(std::move(directory)), tokenizerId_(std::move(tokenizerId)), overrideTokenizer_(std::move(overrideTokenizer)) {}

std::string ModelConfiguration::name() const {
  if (const auto* repository = std::get_if<RepositoryId>(&id)) return repository->id;
  std::filesystem::path folder = std::get<Directory>(id).folder;
  if (!folder.has_filename()) folder = folder.parent_path();
  return folder.parent_path().filename().string() + "/" + folder.filename().string();
}

std::filesystem::path ModelConfiguration::modelDirectory(const hub::HubClient& hub) const {
  if (const auto* directory = std::get_if<Directory>(&id)) return directory->folder;
  return hub.localRepoLocation(std::get<RepositoryId>(id).id);
}

std::map<std::string, ModelConfiguration>& ModelConfiguration::registry() {
  static std::map<std::string, ModelConfiguration> configurations;
  return configurations;
}

void ModelConfiguration::bootstrap() {
  if (bootstrapState != BootstrapState::notStarted) return;
  bootstrapState = BootstrapState::inProgress;
  registerConfigurations({bge_micro(), gte_tiny(), minilm_l6(), snowflake_xs(), minilm_l12(), bge_small(),
                          multilingual_e5_small(), bge_base(), bge_large(), snowflake_lg(), bge_m3(),
                          mixedbread_large()});
  bootstrapState = BootstrapState::done;
}

void ModelConfiguration::registerConfigurations(const std::vector<ModelConfiguration>& configurations) {
  bootstrap();
  for (const auto& configuration : configurations) registry().insert_or_assign(configuration.name(), configuration);
}

ModelConfiguration ModelConfiguration::configuration(const std::string& id) {
  bootstrap();
  const auto found = registry().find(id);
  if (found != registry().end()) return found->second;
  return ModelConfiguration(RepositoryId{id});
}

std::vector<ModelConfiguration> ModelConfiguration::models() {
  bootstrap();
  std::vector<ModelConfiguration> all;
  for (const auto& [name, configuration] : registry()) all.push_back(configuration);
  return all;
}

const ModelConfiguration& ModelConfiguration::bge_micro() { return builtIn("TaylorAI/bge-micro-v2"); }
const ModelConfiguration& ModelConfiguration::gte_tiny() { return builtIn("TaylorAI/gte-tiny"); }
const ModelConfiguration& ModelConfiguration::minilm_l6() { return builtIn("sentence-transformers/all-MiniLM-L6-v2"); }
const ModelConfiguration& ModelConfiguration::snowflake_xs() { return builtIn("Snowflake/snowflake-arctic-embed-xs"); }
const ModelConfiguration& ModelConfiguration::minilm_l12() {
  return builtIn("sentence-transformers/all-MiniLM-L12-v2");
}
const ModelConfiguration& ModelConfiguration::bge_small() { return builtIn("BAAI/bge-small-en-v1.5"); }
const ModelConfiguration& ModelConfiguration::multilingual_e5_small() {
  return builtIn("intfloat/multilingual-e5-small");
}
const ModelConfiguration& ModelConfiguration::bge_base() { return builtIn("BAAI/bge-base-en-v1.5"); }
const ModelConfiguration& ModelConfiguration::bge_large() { return builtIn("BAAI/bge-large-en-v1.5"); }
const ModelConfiguration& ModelConfiguration::snowflake_lg() { return builtIn("Snowflake/snowflake-arctic-embed-l"); }
const ModelConfiguration& ModelConfiguration::bge_m3() { return builtIn("BAAI/bge-m3"); }
const ModelConfiguration& ModelConfiguration::mixedbread_large() {
  return builtIn("mixedbread-ai/mxbai-embed-large-v1");
}

}  // namespace embedding_models
