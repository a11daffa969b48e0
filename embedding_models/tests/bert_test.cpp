// The BERT and DistilBERT encoders against a plain reference and against
// the properties padding and masks must keep.
#include <gtest/gtest.h>

#include <cmath>

#include "Kyr/testing/TemporaryDirectory.h"
#include "array/Ops.h"
#include "embedding_models/Bert/BertModel.h"
#include "embedding_models/DistilBert/DistilBertModel.h"
#include "embedding_models/EmbedderError.h"
#include "embedding_models/ModelLoading.h"
#include "embedding_models/testing/TinyEmbeddingCheckpoint.h"
#include "platform/json/Json.h"

namespace embedding_models {
namespace {

using kyr::testing::TemporaryDirectory;
using Vector = std::vector<float>;

// A plain-loop BERT forward for one row: the embedding of `ids` (all real).
class ReferenceBert {
 public:
  ReferenceBert(const WeightMap& weights, const nlohmann::json& configuration) : c_(configuration) {
    for (const auto& [name, array] : weights) w_[name] = array.astype(nd::Dtype::float32).toVector<float>();
  }

  Vector embed(const std::vector<int>& ids) const {
    const int h = c_["hidden_size"], heads = c_["num_attention_heads"], layers = c_["num_hidden_layers"];
    const int n = static_cast<int>(ids.size()), d = h / heads;
    std::vector<Vector> x(n);
    for (int i = 0; i < n; ++i) {
      x[i] = Vector(h);
      for (int j = 0; j < h; ++j)
        x[i][j] = at("embeddings.word_embeddings.weight", ids[i] * h + j) +
                  at("embeddings.position_embeddings.weight", i * h + j) +
                  at("embeddings.token_type_embeddings.weight", j);
      x[i] = norm(x[i], "embeddings.LayerNorm");
    }
    for (int l = 0; l < layers; ++l) {
      const std::string p = "encoder.layer." + std::to_string(l) + ".";
      std::vector<Vector> q(n), k(n), v(n), out(n);
      for (int i = 0; i < n; ++i) {
        q[i] = linear(x[i], p + "attention.self.query");
        k[i] = linear(x[i], p + "attention.self.key");
        v[i] = linear(x[i], p + "attention.self.value");
      }
      for (int i = 0; i < n; ++i) {
        Vector context(h, 0.0f);
        for (int head = 0; head < heads; ++head) {
          Vector scores(n);
          float top = -1e30f;
          for (int j = 0; j < n; ++j) {
            float s = 0;
            for (int t = 0; t < d; ++t) s += q[i][head * d + t] * k[j][head * d + t];
            scores[j] = s / std::sqrt(static_cast<float>(d));
            top = std::max(top, scores[j]);
          }
          float total = 0;
          for (float& s : scores) total += (s = std::exp(s - top));
          for (int j = 0; j < n; ++j)
            for (int t = 0; t < d; ++t) context[head * d + t] += scores[j] / total * v[j][head * d + t];
        }
        Vector a = linear(context, p + "attention.output.dense");
        for (int j = 0; j < h; ++j) a[j] += x[i][j];
        a = norm(a, p + "attention.output.LayerNorm");
        Vector inner = linear(a, p + "intermediate.dense");
        for (float& value : inner) value = value * 0.5f * (1.0f + std::erf(value / std::sqrt(2.0f)));
        Vector o = linear(inner, p + "output.dense");
        for (int j = 0; j < h; ++j) o[j] += a[j];
        out[i] = norm(o, p + "output.LayerNorm");
      }
      x = out;
    }
    Vector mean(h, 0.0f);
    for (const auto& row : x)
      for (int j = 0; j < h; ++j) mean[j] += row[j] / static_cast<float>(n);
    float length = 0;
    for (float value : mean) length += value * value;
    for (float& value : mean) value /= std::sqrt(length);
    return mean;
  }

 private:
  float at(const std::string& name, int index) const { return w_.at(name).at(index); }
  Vector linear(const Vector& x, const std::string& name) const {
    const Vector& weight = w_.at(name + ".weight");
    const Vector& bias = w_.at(name + ".bias");
    Vector y(bias);
    const std::size_t in = x.size();
    for (std::size_t o = 0; o < y.size(); ++o)
      for (std::size_t i = 0; i < in; ++i) y[o] += weight[o * in + i] * x[i];
    return y;
  }
  Vector norm(Vector x, const std::string& name) const {
    float mean = 0, variance = 0;
    for (float value : x) mean += value / x.size();
    for (float value : x) variance += (value - mean) * (value - mean) / x.size();
    for (std::size_t j = 0; j < x.size(); ++j)
      x[j] = (x[j] - mean) / std::sqrt(variance + 1e-12f) * w_.at(name + ".weight")[j] + w_.at(name + ".bias")[j];
    return x;
  }

  nlohmann::json c_;
  std::map<std::string, Vector> w_;
};

nd::Array ids(const std::vector<std::vector<std::int32_t>>& rows) {
  std::vector<std::int32_t> flat;
  for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
  return nd::fromVector(flat, {static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(rows[0].size())});
}

void expectNear(const Vector& actual, const Vector& expected, float tolerance, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " @" << i;
}

Vector row(const nd::Array& a, std::int64_t r) { return a.index({r}).astype(nd::Dtype::float32).toVector<float>(); }

TEST(BertModel, EmbedsAsThePlainReferenceAndIgnoresPadding) {
  TemporaryDirectory folder;
  const auto configuration = testing::tinyBertConfiguration(20);
  const WeightMap weights = testing::writeCheckpoint(folder.path(), configuration, 3, "bert.");
  const auto model = loadSynchronous(folder.path());
  WeightMap unprefixed;
  for (const auto& [name, array] : weights) unprefixed.emplace(name.substr(std::string("bert.").size()), array);
  const ReferenceBert reference(unprefixed, configuration);

  const nd::Array batch = ids({{2, 7, 9, 11, 3}, {2, 5, 3, 0, 0}});
  const nd::Array mask = nd::fromBools({true, true, true, true, true, true, true, true, false, false}, {2, 5});
  const nd::Array types = nd::zeros({2, 5}, nd::Dtype::int32);
  const auto output = (*model)(batch, std::nullopt, types, mask);
  EXPECT_EQ(output.hiddenStates->shape(), (nd::Shape{2, 5, 16}));
  EXPECT_EQ(output.poolerOutput->shape(), (nd::Shape{2, 16}));
  EXPECT_EQ(output.textEmbeds.shape(), (nd::Shape{2, 16}));
  expectNear(row(output.textEmbeds, 0), reference.embed({2, 7, 9, 11, 3}), 1e-4f, "full row");
  expectNear(row(output.textEmbeds, 1), reference.embed({2, 5, 3}), 1e-4f, "right-padded row");

  // Same inputs, same answer; no mask means every token is real; position
  // ids have no effect.
  const auto again = (*model)(batch, nd::zeros({2, 5}, nd::Dtype::int32), types, mask);
  EXPECT_TRUE(nd::arrayEqual(again.textEmbeds, output.textEmbeds));
  const auto unmasked = (*model)(batch, std::nullopt, types, std::nullopt);
  const auto allOnes = (*model)(batch, std::nullopt, types, nd::ones({2, 5}));
  EXPECT_TRUE(nd::allClose(unmasked.textEmbeds, allOnes.textEmbeds));

  // The pooler reads each row's first state only.
  const nd::Array first = output.hiddenStates->index({nd::Slice(), std::int64_t{0}, nd::Slice()});
  const nd::Array pooled = nd::tanh(nd::matmul(first, nd::transpose(weights.at("bert.pooler.dense.weight"))) +
                                    weights.at("bert.pooler.dense.bias"));
  EXPECT_TRUE(nd::allClose(*output.poolerOutput, pooled, 1e-5, 1e-6));
}

TEST(BertModel, RefusesWhatItsTablesCannotServe) {
  TemporaryDirectory folder;
  testing::writeCheckpoint(folder.path(), testing::tinyBertConfiguration(20));
  const auto model = loadSynchronous(folder.path());
  EXPECT_THROW((*model)(ids({{2, 20}}), std::nullopt, std::nullopt, std::nullopt), ConfigurationError);
  EXPECT_THROW((*model)(ids({{-1, 2}}), std::nullopt, std::nullopt, std::nullopt), ConfigurationError);
  EXPECT_THROW((*model)(nd::zeros({1, 33}, nd::Dtype::int32), std::nullopt, std::nullopt, std::nullopt),
               ConfigurationError);
  EXPECT_THROW((*model)(ids({{2, 3}}), std::nullopt, ids({{0, 2}}), std::nullopt), ConfigurationError);
  try {
    extendedAttentionMask(nd::ones({2, 3, 4, 5}));
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Wrong shape for attention_mask (shape [2, 3, 4, 5])");
  }
}

TEST(BertModel, SanitizeRenamesAndDrops) {
  const BertModel model(platform::json::decode<BertConfiguration>(
      R"({"model_type": "bert", "hidden_size": 4, "num_attention_heads": 1, "num_hidden_layers": 0,
          "intermediate_size": 4, "vocab_size": 3})"));
  WeightMap in;
  for (const char* name : {"bert.embeddings.position_ids", "x.position_ids.y", "bert.encoder.layer.0.attention.self.query.weight",
                           "cls.bert.predictions", "roberta.embeddings.word_embeddings.weight"})
    in.emplace(name, nd::zeros({1}));
  std::vector<std::string> out;
  for (const auto& [name, array] : model.sanitize(in)) out.push_back(name);
  EXPECT_EQ(out, (std::vector<std::string>{"cls.predictions", "encoder.layer.0.attention.self.query.weight",
                                           "roberta.embeddings.word_embeddings.weight"}));
}

TEST(BertModel, WithoutTokenTypeTableGivenTypesAreIgnored) {
  TemporaryDirectory folder;
  auto configuration = testing::tinyBertConfiguration(20);
  configuration["type_vocab_size"] = 0;
  testing::writeCheckpoint(folder.path(), configuration);
  const auto model = loadSynchronous(folder.path());
  for (const auto& [name, array] : model->parameters().flattened()) EXPECT_EQ(name.find("token_type"), std::string::npos);
  const auto plain = (*model)(ids({{2, 5, 3}}), std::nullopt, std::nullopt, std::nullopt);
  const auto typed = (*model)(ids({{2, 5, 3}}), std::nullopt, ids({{1, 1, 1}}), std::nullopt);
  EXPECT_TRUE(nd::arrayEqual(plain.textEmbeds, typed.textEmbeds));
}

TEST(DistilBertModel, PaddingAndMasksAsTheEncoderPromises) {
  TemporaryDirectory folder;
  const nlohmann::json configuration = {{"model_type", "distilbert"}, {"vocab_size", 20}, {"dim", 16},
                                        {"n_heads", 4},               {"n_layers", 2},     {"hidden_dim", 24},
                                        {"max_position_embeddings", 16}};
  testing::writeCheckpoint(folder.path(), configuration, 5, "distilbert.");
  const auto model = loadSynchronous(folder.path());
  const auto alone = (*model)(ids({{2, 6, 3}}), std::nullopt, std::nullopt, std::nullopt);
  const auto padded = (*model)(ids({{2, 6, 3, 0}, {2, 7, 8, 3}}), std::nullopt, std::nullopt,
                               nd::fromVector(std::vector<std::int32_t>{1, 1, 1, 0, 1, 1, 1, 1}, {2, 4}));
  EXPECT_FALSE(alone.poolerOutput);
  EXPECT_EQ(padded.hiddenStates->shape(), (nd::Shape{2, 4, 16}));
  expectNear(row(padded.textEmbeds, 0), row(alone.textEmbeds, 0), 1e-5f, "padded equals alone");
  const auto ones = (*model)(ids({{2, 6, 3}}), ids({{5, 5, 5}}), std::nullopt, nd::ones({1, 3}));
  expectNear(row(ones.textEmbeds, 0), row(alone.textEmbeds, 0), 1e-6f, "all-ones mask, position ids ignored");
  EXPECT_THROW((*model)(ids({{2, 30}}), std::nullopt, std::nullopt, std::nullopt), ConfigurationError);

  WeightMap in;
  for (const char* name : {"distilbert.embeddings.word_embeddings.weight", "embeddings.position_ids", "vocab_projector.weight",
                           "vocab_layer_norm.bias", "vocab_transform.weight", "transformer.layer.0.ffn.lin1.weight"})
    in.emplace(name, nd::zeros({1}));
  std::vector<std::string> out;
  for (const auto& [name, array] : model->sanitize(in)) out.push_back(name);
  EXPECT_EQ(out, (std::vector<std::string>{"embeddings.word_embeddings.weight", "transformer.layer.0.ffn.lin1.weight"}));
}

}  // namespace
}  // namespace embedding_models
