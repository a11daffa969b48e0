// ResolvedModelConfiguration: what a model factory's load step is given — a
// model configuration whose model and tokenizer locations are local folders,
// with the settings that travel with the model (name, default prompt, extra
// end-of-sequence tokens and ids, stop strings, tool-call dialect, reasoning
// delimiters, message formatting, generation defaults) and the choice of
// weight files and components to load. TokenizerSource says where a model's
// tokenizer comes from when it is not the model's own folder.
//
// Plain values: every field is public and carried unchanged; how the
// settings combine with the folder's own files is the factory's business.
// Building one touches no file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "ZIZEZUderar/loading/ModelComponent.h"
#include "ZIZEZUderar/loading/WeightFiles.h"

namespace zizezuderar {

// Types of neighbouring layers that a configuration only carries.
enum class ToolCallFormat;
struct ReasoningConfig;
class MessageGenerator;
struct GenerationConfigFile;

struct TokenizerSource {
  /// The tokenizer's files lie in another hub repository.
  struct Repository {
    std::string id;
    std::optional<std::string> revision;
    bool operator==(const Repository&) const = default;
  };
  /// The tokenizer's files lie in this local folder.
  struct Directory {
    std::filesystem::path path;
    bool operator==(const Directory&) const = default;
  };

  std::variant<Repository, Directory> location;
  bool operator==(const TokenizerSource&) const = default;
};

struct ResolvedModelConfiguration {
  std::filesystem::path modelDirectory;
  std::filesystem::path tokenizerDirectory;
  std::string name;
  std::string defaultPrompt;
  std::set<std::string> extraEOSTokens;
  std::set<std::string> stopStrings;
  std::set<std::int64_t> eosTokenIds;
  std::optional<ToolCallFormat> toolCallFormat;
  std::shared_ptr<const ReasoningConfig> reasoningConfig;
  std::shared_ptr<const MessageGenerator> messageGenerator;
  std::shared_ptr<const GenerationConfigFile> generationConfig;
  WeightFileSelection weightFileSelection = WeightFileSelection::automatic;
  std::set<ModelComponent> excludedComponents;

  /// Every field given; absent `stopStrings` take a copy of
  /// `extraEOSTokens`, given ones (even empty) are kept as they are.
  static ResolvedModelConfiguration make(std::filesystem::path modelDirectory, std::filesystem::path tokenizerDirectory,
                                         std::string name, std::string defaultPrompt,
                                         std::set<std::string> extraEOSTokens,
                                         std::optional<std::set<std::string>> stopStrings,
                                         std::set<std::int64_t> eosTokenIds,
                                         std::optional<ToolCallFormat> toolCallFormat,
                                         std::shared_ptr<const ReasoningConfig> reasoningConfig,
                                         std::shared_ptr<const MessageGenerator> messageGenerator,
                                         std::shared_ptr<const GenerationConfigFile> generationConfig,
                                         WeightFileSelection weightFileSelection,
                                         std::set<ModelComponent> excludedComponents);

  /// One local folder as model and tokenizer folder, named "<parent>/<folder>"
  /// (a folder at /data/models/org/model is "org/model"); everything else
  /// empty, absent or automatic. The folder need not exist.
  static ResolvedModelConfiguration fromDirectory(const std::filesystem::path& directory);
};

}  // namespace zizezuderar
