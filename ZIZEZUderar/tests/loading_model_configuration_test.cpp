// Model configurations: names, checked subdirectories, derived folders and
// the resolved form.
#include "ZIZEZUderar/loading/ModelConfiguration.h"

#include <gtest/gtest.h>

namespace zizezuderar {
namespace {

using Kind = ModelConfigurationError::Kind;

ModelConfigurationError::Kind failureOf(const std::function<void()>& derive) {
  try {
    derive();
  } catch (const ModelConfigurationError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "expected a ModelConfigurationError";
  return Kind::invalidModelSubdirectory;
}

TEST(ModelConfigurationTest, ChecksTheSubdirectoryEveryTime) {
  ModelConfiguration configuration = ModelConfiguration::directory("/m/org/repo");
  configuration.modelSubdirectory = "text/model";
  EXPECT_EQ(configuration.modelDirectory(), std::filesystem::path("/m/org/repo/text/model/"));
  EXPECT_EQ(configuration.tokenizerDirectory(), configuration.modelDirectory());
  for (const char* accepted : {"a/.../b", "v1.5/text"}) {
    configuration.modelSubdirectory = accepted;
    EXPECT_EQ(configuration.normalizedModelSubdirectory(), accepted);
  }
  for (const char* refused : {"", "/text", "text/", "text//model", "./text", "text/../model", "..", "a*", "a?",
                              "a\\b", "a[0]", "a{b}", "a\tb", "a\nb", "a\xe2\x80\x8b" "b", "a\xff"}) {
    configuration.modelSubdirectory = refused;
    try {
      configuration.modelDirectory();
      ADD_FAILURE() << refused;
    } catch (const ModelConfigurationError& error) {
      EXPECT_EQ(error.kind(), Kind::invalidModelSubdirectory);
      EXPECT_EQ(error.what(), "Model subdirectory '" + std::string(refused) +
                                  "' must be a canonical repository-relative path without traversal, control, or "
                                  "glob characters.");
    }
  }
}

TEST(ModelConfigurationTest, HubModelsHaveNoFoldersUntilResolved) {
  ModelConfiguration configuration = ModelConfiguration::hub("org/repo", "v2");
  EXPECT_EQ(configuration.name(), "org/repo");
  configuration.tokenizerSource = TokenizerSource{TokenizerSource::Directory{"/tok"}};
  try {
    configuration.modelDirectory();
    FAIL();
  } catch (const ModelConfigurationError& error) {
    EXPECT_STREQ(error.what(), "Model configuration 'org/repo' has not been resolved to a local directory.");
  }
  EXPECT_EQ(configuration.tokenizerDirectory(), std::filesystem::path("/tok"));

  ModelConfiguration local = ModelConfiguration::directory("/m/org/repo");
  local.tokenizerSource = TokenizerSource{TokenizerSource::Repository{"org/tok", std::nullopt}};
  EXPECT_EQ(failureOf([&] { local.tokenizerDirectory(); }), Kind::unresolvedTokenizerDirectory);
  EXPECT_EQ(local.name(), "org/repo");
}

TEST(ModelConfigurationTest, ResolvesWithItsSettings) {
  ModelConfiguration configuration = ModelConfiguration::hub("org/repo");
  EXPECT_EQ(configuration, ModelConfiguration::hub("org/repo", "main"));
  EXPECT_EQ(configuration.weightFileSelection, WeightFileSelection::automatic);
  EXPECT_TRUE(configuration.excludedComponents.empty());
  configuration.extraEOSTokens = {"<end>"};
  configuration.eosTokenIds = {7};
  configuration.defaultPrompt = "Hello";
  configuration.excludedComponents = {ModelComponent::audio()};
  EXPECT_EQ(configuration.effectiveStopStrings(), std::set<std::string>{"<end>"});
  ResolvedModelConfiguration resolved = configuration.resolved("/cache/model", "/cache/tok");
  EXPECT_EQ(resolved.name, "org/repo");
  EXPECT_EQ(resolved.modelDirectory, std::filesystem::path("/cache/model"));
  EXPECT_EQ(resolved.tokenizerDirectory, std::filesystem::path("/cache/tok"));
  EXPECT_EQ(resolved.stopStrings, std::set<std::string>{"<end>"});
  EXPECT_EQ(resolved.eosTokenIds, std::set<std::int64_t>{7});
  EXPECT_EQ(resolved.defaultPrompt, "Hello");
  EXPECT_EQ(resolved.excludedComponents, std::set<ModelComponent>{ModelComponent::audio()});

  configuration.stopStrings = std::set<std::string>{};
  EXPECT_TRUE(configuration.effectiveStopStrings().empty());
  EXPECT_TRUE(configuration.resolved("/a", "/b").stopStrings.empty());
  EXPECT_NE(configuration, ModelConfiguration::hub("org/repo"));
}

}  // namespace
}  // namespace zizezuderar
