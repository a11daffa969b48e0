// ModelConfiguration: which model to load and how to talk to it.
//
// A model is named by a hub repository id with a revision, or by a local
// folder; a subdirectory may narrow it to part of that repository, and a
// tokenizer source may name another place for the tokenizer. The per-model
// settings (default prompt, extra end-of-sequence tokens and ids, stop
// strings, tool-call dialect, reasoning, message formatting, generation
// defaults, weight-file selection, components left out) travel with it and
// are copied into the ResolvedModelConfiguration once the folders are known.
//
// A plain value: nothing is checked when it is built. The subdirectory is
// outside input and is checked every time a directory is derived from it:
// it must be a relative path of plain names (no empty, "." or ".." piece, no
// control, format or glob character), else ModelConfigurationError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>

#include "ZIZEZUderar/loading/ResolvedModelConfiguration.h"

namespace zizezuderar {

class ModelConfigurationError : public std::runtime_error {
 public:
  enum class Kind { unresolvedModelDirectory, unresolvedTokenizerDirectory, invalidModelSubdirectory };
  static ModelConfigurationError unresolvedModelDirectory(const std::string& id);
  static ModelConfigurationError unresolvedTokenizerDirectory(const std::string& id);
  static ModelConfigurationError invalidModelSubdirectory(const std::string& subdirectory);
  Kind kind() const noexcept { return kind_; }
  /// The id or subdirectory at fault.
  const std::string& subject() const noexcept { return subject_; }
  bool operator==(const ModelConfigurationError& other) const {
    return kind_ == other.kind_ && subject_ == other.subject_;
  }

 private:
  ModelConfigurationError(Kind kind, std::string subject, const std::string& message)
      : std::runtime_error(message), kind_(kind), subject_(std::move(subject)) {}
  Kind kind_;
  std::string subject_;
};

struct ModelConfiguration {
  struct HubRepository {
    std::string id;
    std::string revision;
    bool operator==(const HubRepository&) const = default;
  };
  struct LocalDirectory {
    std::filesystem::path path;
    bool operator==(const LocalDirectory&) const = default;
  };
  using Identifier = std::variant<HubRepository, LocalDirectory>;

  Identifier id;
  std::optional<std::string> modelSubdirectory;
  std::optional<TokenizerSource> tokenizerSource;
  std::string defaultPrompt;
  std::set<std::string> extraEOSTokens;
  std::optional<std::set<std::string>> stopStrings;
  std::set<std::int64_t> eosTokenIds;
  std::optional<ToolCallFormat> toolCallFormat;
  std::shared_ptr<const ReasoningConfig> reasoningConfig;
  WeightFileSelection weightFileSelection = WeightFileSelection::automatic;
  std::set<ModelComponent> excludedComponents;
  std::shared_ptr<const MessageGenerator> messageGenerator;
  std::shared_ptr<const GenerationConfigFile> generationConfig;

  static ModelConfiguration hub(std::string id, std::string revision = "main");
  static ModelConfiguration directory(std::filesystem::path path);

  /// The repository id, or "<parent>/<folder>" of a local folder.
  std::string name() const;
  /// The checked subdirectory, unchanged, or absent when none is given.
  std::optional<std::string> normalizedModelSubdirectory() const;
  /// `base` with the checked subdirectory appended as a folder.
  std::filesystem::path appendingModelSubdirectory(const std::filesystem::path& base) const;
  /// The local folder's model directory; a hub model has none until resolved.
  std::filesystem::path modelDirectory() const;
  std::filesystem::path tokenizerDirectory() const;
  /// `stopStrings` when given (even empty), else `extraEOSTokens`.
  std::set<std::string> effectiveStopStrings() const;
  /// The resolved form for the two folders; never fails.
  ResolvedModelConfiguration resolved(const std::filesystem::path& modelDirectory,
                                      const std::filesystem::path& tokenizerDirectory) const;

  /// Field by field; the reasoning and generation settings are the same when
  /// they are the same shared value, message generators when both are
  /// present or both absent.
  bool operator==(const ModelConfiguration& other) const;
};

}  // namespace zizezuderar
