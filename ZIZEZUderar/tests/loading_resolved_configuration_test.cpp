// A resolved model configuration built field by field or from one folder,
// and tokenizer sources.
#include "ZIZEZUderar/loading/ResolvedModelConfiguration.h"

#include <gtest/gtest.h>

namespace zizezuderar {
namespace {

ResolvedModelConfiguration withStopStrings(std::optional<std::set<std::string>> stopStrings) {
  return ResolvedModelConfiguration::make("/m", "/t", "org/model", "Hi", {"<end>"}, std::move(stopStrings), {2},
                                          std::nullopt, nullptr, nullptr, nullptr,
                                          WeightFileSelection::allFilesPresent, {ModelComponent::vision()});
}

TEST(ResolvedModelConfigurationTest, StopStringsDefaultToACopyOfTheExtraTokens) {
  ResolvedModelConfiguration copied = withStopStrings(std::nullopt);
  EXPECT_EQ(copied.stopStrings, std::set<std::string>{"<end>"});
  copied.extraEOSTokens.insert("<eot>");
  EXPECT_EQ(copied.stopStrings, std::set<std::string>{"<end>"});
  EXPECT_TRUE(withStopStrings(std::set<std::string>{}).stopStrings.empty());
  EXPECT_EQ(copied.weightFileSelection, WeightFileSelection::allFilesPresent);
  EXPECT_TRUE(copied.excludedComponents.contains(ModelComponent("vision")));
}

TEST(ResolvedModelConfigurationTest, NamesALocalFolderByItsParentAndItself) {
  for (const char* path : {"/data/models/org/model", "/data/models/org/model/"}) {
    const auto configuration = ResolvedModelConfiguration::fromDirectory(path);
    EXPECT_EQ(configuration.name, "org/model") << path;
    EXPECT_EQ(configuration.modelDirectory, std::filesystem::path(path));
    EXPECT_EQ(configuration.tokenizerDirectory, std::filesystem::path(path));
    EXPECT_TRUE(configuration.defaultPrompt.empty());
    EXPECT_TRUE(configuration.stopStrings.empty() && configuration.extraEOSTokens.empty() &&
                configuration.eosTokenIds.empty() && configuration.excludedComponents.empty());
    EXPECT_FALSE(configuration.toolCallFormat || configuration.reasoningConfig || configuration.messageGenerator ||
                 configuration.generationConfig);
    EXPECT_EQ(configuration.weightFileSelection, WeightFileSelection::automatic);
  }
}

TEST(TokenizerSourceTest, ComparesByCaseAndPayload) {
  using Repository = TokenizerSource::Repository;
  using Directory = TokenizerSource::Directory;
  const TokenizerSource bare{Repository{"org/tok", std::nullopt}};
  const TokenizerSource pinned{Repository{"org/tok", "main"}};
  const TokenizerSource pathLikeId{Repository{"/tok", std::nullopt}};
  const TokenizerSource folder{Directory{"/tok"}};
  EXPECT_EQ(bare, (TokenizerSource{Repository{"org/tok", std::nullopt}}));
  EXPECT_NE(bare, pinned);
  EXPECT_NE(pathLikeId, folder);
  EXPECT_EQ(folder, (TokenizerSource{Directory{"/tok"}}));
}

}  // namespace
}  // namespace zizezuderar
