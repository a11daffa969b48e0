// Pooling and normalisation of per-token states into one vector per text.
#include "embedding_models/EmbeddingModel.h"

#include <gtest/gtest.h>

#include "array/Ops.h"

namespace embedding_models {
namespace {

std::vector<float> values(const nd::Array& a) { return a.astype(nd::Dtype::float32).toVector<float>(); }

TEST(Pooling, MeanPoolingAveragesTheRealTokensOnly) {
  const nd::Array states = nd::fromVector(std::vector<float>{1, 2, 3, 4, 9, 9, 5, 5, 7, 7, 1, 1}, {2, 3, 2});
  const nd::Array mask = nd::fromVector(std::vector<std::int32_t>{1, 1, 0, 0, 0, 0}, {2, 3});
  EXPECT_EQ(values(meanPooling(states, mask)), (std::vector<float>{2, 3, 0, 0}))
      << "the second row has no real token: zeros, not a division by zero";

  const nd::Array boolMask = nd::fromBools({true, true, false, true, true, true}, {2, 3});
  EXPECT_EQ(values(meanPooling(states, boolMask)), (std::vector<float>{2, 3, 13.0f / 3, 13.0f / 3}));

  const nd::Array half = meanPooling(states.astype(nd::Dtype::bfloat16), boolMask);
  EXPECT_EQ(half.dtype(), nd::Dtype::float32);
}

TEST(Pooling, LastTokenPoolingTakesTheCountOfSetEntriesMinusOne) {
  const nd::Array states = nd::reshape(nd::arange(0, 16, 1, nd::Dtype::float32), {4, 4, 1});
  const nd::Array mask = nd::fromVector(std::vector<std::int32_t>{1, 1, 1, 0,   //
                                                                  1, 1, 1, 1,   //
                                                                  0, 0, 0, 0,   //
                                                                  0, 1, 1, 1},  // left padding: position 2
                                        {4, 4});
  EXPECT_EQ(values(lastTokenPooling(states, mask)), (std::vector<float>{2, 7, 8, 14}));
}

TEST(Pooling, NormalizeEmbeddingsScalesEachRowToUnitLength) {
  const struct {
    std::vector<float> input;
    std::vector<float> expected;
  } cases[] = {
      {{3, 4}, {0.6f, 0.8f}},
      {{0, 0}, {0, 0}},
      {{3e-10f, 4e-10f}, {0.3f, 0.4f}},  // norm below the floor: scaled by 1e9
  };
  for (const auto& c : cases) {
    const auto out = values(normalizeEmbeddings(nd::fromVector(c.input, {1, 2})));
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6) << c.input[0];
  }
  const auto rows = values(normalizeEmbeddings(nd::fromVector(std::vector<float>{3, 4, 0, 2}, {2, 2})));
  EXPECT_EQ(rows, (std::vector<float>{0.6f, 0.8f, 0, 1}));
}

TEST(Pooling, RemovingOccurrencesIsOnePass) {
  EXPECT_EQ(removingOccurrences("bert.encoder.bert.layer", "bert."), "encoder.layer");
  EXPECT_EQ(removingOccurrences("bebert.rt.x", "bert."), "bert.x");
  EXPECT_EQ(removingOccurrences("roberta.embeddings", "bert."), "roberta.embeddings");
}

}  // namespace
}  // namespace embedding_models
