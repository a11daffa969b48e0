// Stop strings over streamed pieces, and suppressed tokens.
#include <gtest/gtest.h>

#include <cmath>

#include "ZIZEZUderar/generate/StopStringFilter.h"
#include "ZIZEZUderar/generate/SuppressedTokens.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using Results = std::vector<StopStringFilter::Result>;

std::string render(const StopStringFilter::Result& r) {
  return (r.text ? "'" + *r.text + "'" : std::string("none")) + (r.stopped ? " stopped" : "");
}

TEST(GenerateStopStrings, PiecesTable) {
  struct Case {
    const char* name;
    std::set<std::string> stops;
    std::vector<std::string> pieces;
    std::vector<std::string> expected;  // one rendering per piece
    std::optional<std::string> finished;
  };
  const std::vector<Case> cases{
      {"split stop string", {"</s>"}, {"Hello <", "/s> world"}, {"'Hello '", "none stopped"}, std::nullopt},
      {"earliest match wins", {"ab", "b"}, {"xab"}, {"'x' stopped"}, std::nullopt},
      {"held tail released later", {"</s>"}, {"a<", "p> b"}, {"'a'", "'<p> b'"}, std::nullopt},
      {"one-character stop never held", {"!"}, {"wow", "!"}, {"'wow'", "none stopped"}, std::nullopt},
      {"held tail at the end", {"</s>"}, {"x<"}, {"'x'"}, "<"},
      {"no stop strings", {}, {"a", "", "b"}, {"'a'", "none", "'b'"}, std::nullopt},
      {"empty stop strings are dropped", {""}, {"ab"}, {"'ab'"}, std::nullopt},
      {"nothing after a stop", {"END"}, {"oneEND", "two"}, {"'one' stopped", "none stopped"}, std::nullopt},
      {"canonically equivalent stop", {"caf\u00e9"}, {"a caf", "e\u0301 b"}, {"'a '", "none stopped"}, std::nullopt},
      {"a combining mark is part of its character", {"e"}, {"xe\u0301y"}, {"'xe\u0301y'"}, std::nullopt},
      {"longest partial match is held", {"abcd", "cx"}, {"zabc"}, {"'z'"}, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopStringFilter filter(c.stops);
    std::vector<std::string> rendered;
    for (const std::string& piece : c.pieces) rendered.push_back(render(filter.process(piece)));
    EXPECT_EQ(rendered, c.expected);
    EXPECT_EQ(filter.finish(), c.finished);
  }
}

TEST(GenerateStopStrings, Ordering) {
  StopStringFilter filter({"b", "zz", "aa", "ccc"});
  EXPECT_EQ(filter.stopStrings(), (std::vector<std::string>{"ccc", "aa", "zz", "b"}));
}

TEST(GenerateSuppressedTokens, Processor) {
  EXPECT_FALSE(SuppressTokensProcessor::make({-1}).has_value());
  EXPECT_FALSE(SuppressTokensProcessor::make({}).has_value());

  auto processor = SuppressTokensProcessor::make({5, 200000, -3});
  ASSERT_TRUE(processor.has_value());
  EXPECT_EQ(processor->sortedIds(), (std::vector<TokenId>{5, 200000}));
  const nd::Array logits = nd::zeros({1, 1000});
  const std::vector<float> out = processor->process(logits).toVector<float>();
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(std::isinf(out[i]), i == 5) << i;

  auto inside = SuppressTokensProcessor::make({1, 3});
  const nd::Array half = nd::zeros({1, 4}).astype(nd::Dtype::bfloat16);
  const nd::Array suppressed = inside->process(half);
  EXPECT_EQ(suppressed.dtype(), nd::Dtype::bfloat16);
  const std::vector<float> values = suppressed.astype(nd::Dtype::float32).toVector<float>();
  EXPECT_TRUE(std::isinf(values[1]) && std::isinf(values[3]));
  EXPECT_EQ(values[0], 0.0f);

  // Every id beyond the vocabulary: nothing changes.
  auto beyond = SuppressTokensProcessor::make({10});
  EXPECT_EQ(beyond->process(nd::zeros({1, 4})).toVector<float>(), std::vector<float>(4, 0.0f));
}

class FixedSampler final : public LogitSampler {
 public:
  nd::Array sample(const nd::Array& logits) override { return nd::argmax(logits, -1); }
};

TEST(GenerateSuppressedTokens, SamplerNeverDrawsThem) {
  SuppressTokensSampler sampler(std::make_shared<FixedSampler>(), *SuppressTokensProcessor::make({2}));
  EXPECT_EQ(sampler.sample(nd::fromVector(std::vector<float>{0, 1, 9, 3}, {1, 4})).item<int>(), 3);
}

}  // namespace
}  // namespace zizezuderar
