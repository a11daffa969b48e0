// Every dense architecture through the text-model factory and the
// generation engine: a tiny checkpoint with a tokenizer folder loads from
// its folder, and greedy generation (prefill, then one token per step over
// the model's caches) picks the same tokens as re-running the whole
// sequence without a cache at every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Kyr/testing/TemporaryDirectory.h"
#include "TextLM/factory/LLMModelFactory.h"
#include "TextLM/testing/DenseArchitectureFixtures.h"
#include "TextLM/testing/DenseCheckpoint.h"
#include "TextLM/testing/TextModelFolders.h"
#include "ZIZEZUderar/factory/ModelFactoryRegistry.h"
#include "ZIZEZUderar/generate/SynchronousGeneration.h"
#include "array/Ops.h"

namespace textlm {
namespace {

using namespace zizezuderar;
using testing::DenseArchitectureFixture;

class DenseGenerationTest : public ::testing::TestWithParam<DenseArchitectureFixture> {};

/// Greedy continuation computed by full passes without a cache.
std::vector<TokenId> greedyByFullPasses(LanguageModel& model, std::vector<std::int64_t> ids, int count) {
  std::vector<TokenId> picked;
  for (int step = 0; step < count; ++step) {
    const nd::Array logits = model(nd::fromVector(ids, {1, static_cast<std::int64_t>(ids.size())}), nullptr);
    const auto next = nd::argmax(logits.index({0, -1}), -1).item<std::int64_t>();
    picked.push_back(static_cast<TokenId>(next));
    ids.push_back(next);
  }
  return picked;
}

TEST_P(DenseGenerationTest, GeneratesGreedilyThroughTheFactory) {
  kyr::testing::TemporaryDirectory folder;
  testing::writeDenseCheckpoint(folder.path(), GetParam().configuration, 21);
  testing::writeTokenizerFolder(folder.path());
  const auto container = loadModelContainer(folder.path(), testing::LetterTokenizerLoader());

  GenerateParameters parameters;
  parameters.maxTokens = 4;
  parameters.temperature = 0;
  const LMInput input = container->prepare(UserInput(std::string("abcab")));
  const auto prompt = input.text.tokens;
  std::vector<std::int64_t> promptIds;
  for (std::int64_t i = 0; i < prompt.size(); ++i) promptIds.push_back(prompt.index({i}).item<std::int64_t>());

  const auto [generated, expected] = container->perform([&](const ModelContext& context) {
    const auto tokens =
        generate(input, parameters, context, [](const std::vector<TokenId>&) { return GenerateDisposition::more; })
            .tokenIds;
    return std::make_pair(tokens, greedyByFullPasses(*context.model, promptIds, static_cast<int>(tokens.size())));
  });
  EXPECT_EQ(generated.size(), 4u);
  EXPECT_EQ(generated, expected);
}

INSTANTIATE_TEST_SUITE_P(Architectures, DenseGenerationTest,
                         ::testing::ValuesIn(testing::denseArchitectureFixtures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace textlm
