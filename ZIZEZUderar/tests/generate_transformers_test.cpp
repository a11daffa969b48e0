// Log-probability events in front of a handler's own, and the transformers
// that choose the handler.
#include <gtest/gtest.h>

#include "ZIZEZUderar/generate/GenerationLoop.h"
#include "ZIZEZUderar/generate/GenerationTransformers.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "ZIZEZUderar/testing/ForcedSequenceModel.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::ByteTokenizer;
using testing::ForcedSequenceModel;

TEST(GenerateTransformers, LogProbabilitiesPrecedeEachTokensEvents) {
  auto tokenizer = std::make_shared<ByteTokenizer>(std::vector<std::string>{"<unk>", "a", "b", "<eos>"});
  tokenizer->eos_ = "<eos>";
  auto model = std::make_shared<ForcedSequenceModel>(4, 1, std::vector<TokenId>{1, 2, 3}, 1);

  GenerateParameters parameters;
  parameters.temperature = 0;
  parameters.maxTokens = 10;
  const LogProbabilityGenerationTransformer transformer{0};
  transformer.configure(parameters);
  EXPECT_EQ(parameters.logProbabilities, 0);

  auto iterator = std::make_unique<TokenIterator>(LMInput(nd::fromVector(std::vector<std::int32_t>{1}, {1}), std::nullopt),
                                                  model, std::nullopt, std::nullopt, parameters);
  auto handler = transformer.makeHandler(
      std::make_unique<TextToolTokenLoopHandler>(tokenizer, std::set<std::string>{}, ToolCallFormat::json,
                                                 std::nullopt, ToolCallPolicy{}, std::nullopt));
  auto run = generateLoopTask<LogProbabilityGeneration<Generation>>(1, ModelConfiguration{}, tokenizer,
                                                                    std::move(iterator), std::nullopt, false,
                                                                    std::move(handler));
  std::vector<std::string> kinds;
  while (auto event = run.stream->next()) {
    if (auto record = event->logProbabilities()) {
      kinds.push_back("probability " + std::to_string(record->chosen.token));
      EXPECT_TRUE(record->topLogProbabilities.empty());
      EXPECT_FALSE(generationOf(*event).has_value());
    } else if (auto text = generationOf(*event)->chunk()) {
      kinds.push_back("chunk " + *text);
    } else {
      kinds.push_back("info");
    }
  }
  run.task.value();
  EXPECT_EQ(kinds, (std::vector<std::string>{"probability 1", "chunk a", "probability 2", "chunk b", "info"}));
}

TEST(GenerateTransformers, AConsumerGoneAfterTheRecordCancelsBeforeTheBase) {
  LogProbabilityTokenLoopHandler<TokenGeneration> handler(std::make_unique<RawTokenLoopHandler>());
  const DeferredTokenLogProbabilities record(nd::zeros({1, 3}), nd::fromVector(std::vector<std::int64_t>{2}, {1}), 1);
  int delivered = 0;
  const auto disposition = handler.onToken(2, record, [&](LogProbabilityGeneration<TokenGeneration>) {
    ++delivered;
    return false;
  });
  EXPECT_EQ(disposition, TokenLoopDisposition::cancelled);
  EXPECT_EQ(delivered, 1);

  std::vector<TokenId> tokens;
  EXPECT_EQ(handler.onToken(5, std::nullopt,
                            [&](LogProbabilityGeneration<TokenGeneration> event) {
                              tokens.push_back(*event.wrapped()->token());
                              return true;
                            }),
            TokenLoopDisposition::more);
  EXPECT_EQ(tokens, (std::vector<TokenId>{5}));

  auto text = std::make_unique<TextToolTokenLoopHandler>(
      std::make_shared<ByteTokenizer>(std::vector<std::string>{"<unk>", "a"}), std::set<std::string>{},
      ToolCallFormat::json, std::nullopt, ToolCallPolicy{}, std::nullopt);
  TextToolTokenLoopHandler* raw = text.get();
  EXPECT_EQ(TextGenerationTransformer{}.makeHandler(std::move(text)).get(), raw);
}

}  // namespace
}  // namespace zizezuderar
