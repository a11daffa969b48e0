// The boosted-tree reader against XGBoost itself (models it trains and
// writes, predictions it makes) and against hand-written files.
#include "embedder/boost/XGBoostTreeModel.h"

#include <gtest/gtest.h>
#include <xgboost/c_api.h>

#include <cmath>

#include "Kyr/testing/TemporaryDirectory.h"
#include "platform/json/Errors.h"

namespace embedder {
namespace {

using kyr::testing::TemporaryDirectory;

#define XGB_CHECK(call) ASSERT_EQ((call), 0) << XGBGetLastError()

// Trains a model with XGBoost on generated rows, writes it as JSON and
// returns XGBoost's own predictions for the same rows.
void trainReference(const std::filesystem::path& file, const std::vector<std::pair<const char*, const char*>>& params,
                    int rounds, std::vector<float>& rows, std::vector<float>& predictions) {
  constexpr int count = 300, features = 6;
  std::uint32_t state = 12345;
  const auto next = [&] { return (state = state * 1664525u + 1013904223u) / 4294967296.0f; };
  rows.resize(count * features);
  std::vector<float> labels(count);
  for (int r = 0; r < count; ++r) {
    for (int f = 0; f < features; ++f) rows[r * features + f] = next() * 2 - 1;
    labels[r] = rows[r * features] + rows[r * features + 1] * rows[r * features + 2] > 0.1f ? 1.0f : 0.0f;
  }
  DMatrixHandle matrix;
  XGB_CHECK(XGDMatrixCreateFromMat(rows.data(), count, features, NAN, &matrix));
  XGB_CHECK(XGDMatrixSetFloatInfo(matrix, "label", labels.data(), count));
  BoosterHandle booster;
  XGB_CHECK(XGBoosterCreate(&matrix, 1, &booster));
  XGB_CHECK(XGBoosterSetParam(booster, "nthread", "1"));
  for (const auto& [name, value] : params) XGB_CHECK(XGBoosterSetParam(booster, name, value));
  for (int round = 0; round < rounds; ++round) XGB_CHECK(XGBoosterUpdateOneIter(booster, round, matrix));
  XGB_CHECK(XGBoosterSaveModel(booster, file.c_str()));
  bst_ulong length = 0;
  const float* result = nullptr;
  XGB_CHECK(XGBoosterPredict(booster, matrix, 0, 0, 0, &length, &result));
  predictions.assign(result, result + length);
  XGBoosterFree(booster);
  XGDMatrixFree(matrix);
}

TEST(XGBoostTreeModel, PredictsAsXGBoostOnItsOwnModels) {
  const std::vector<std::vector<std::pair<const char*, const char*>>> settings = {
      {{"objective", "binary:logistic"}, {"max_depth", "4"}, {"eta", "0.3"}, {"seed", "1"}},
      {{"objective", "binary:logistic"}, {"max_depth", "6"}, {"base_score", "0.3"}, {"seed", "2"}},
      {{"objective", "reg:logistic"}, {"max_depth", "2"}, {"eta", "0.5"}, {"seed", "3"}},
  };
  for (const auto& params : settings) {
    TemporaryDirectory folder;
    std::vector<float> rows, expected;
    trainReference(folder / "model.json", params, 12, rows, expected);
    const XGBoostTreeModel model(folder / "model.json");
    EXPECT_EQ(model.numFeatures(), 6);
    std::vector<std::vector<float>> batch;
    for (std::size_t r = 0; r < expected.size(); ++r) batch.emplace_back(rows.begin() + r * 6, rows.begin() + r * 6 + 6);
    const auto predicted = model.predictBatch(batch);
    ASSERT_EQ(predicted.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) EXPECT_NEAR(predicted[r], expected[r], 1e-6) << r;
    BrevantBoost boost(folder / "model.json");
    EXPECT_EQ(boost.predict(batch), predicted);
  }
}

std::string modelJson(const std::string& baseScore, const std::string& trees, const std::string& extra = "") {
  return R"({"learner": {"learner_model_param": {"base_score": )" + baseScore + extra +
         R"(}, "gradient_booster": {"model": {"trees": [)" + trees +
         R"(]}}, "objective": {"name": "binary:logistic"}}})";
}

// Leaves carry their values in split_conditions; base_weights differ, as
// they do in XGBoost's files before the learning rate is applied.
const std::string stump = R"({"left_children": [1, -1, -1], "right_children": [2, -1, -1],
    "split_indices": [2, 0, 0], "split_conditions": [0.5, -1.0, 1.0], "base_weights": [0, -3.0, 3.0]})";

float sigmoid(float x) { return 1.0f / (std::exp(-x) + 1.0f); }

TEST(XGBoostTreeModel, BaseScoreAndFeatureCountTexts) {
  const struct {
    const char* text;
    float logit;
  } scores[] = {
      {"5E-1", 0.0f},          {"[5E-1]", 0.0f},     {" 0.3\t", std::log(0.3f / 0.7f)}, {"0.3\n", 0.0f},
      {"[ 0.3]", 0.0f},        {"[0.3,0.4]", 0.0f},  {"[]", 0.0f},                      {"abc", 0.0f},
      {"1", 16.118095f},       {"0", -16.118095f},   {"nan", 16.118095f},
  };
  for (const auto& s : scores) EXPECT_NEAR(XGBoostTreeModel::baseScoreLogit(s.text), s.logit, 1e-4) << s.text;
  EXPECT_EQ(XGBoostTreeModel::featureCount("12"), 12);
  EXPECT_EQ(XGBoostTreeModel::featureCount("+12"), 12);
  EXPECT_EQ(XGBoostTreeModel::featureCount("-3"), -3);
  for (const char* bad : {"", "1.5", " 12", "x", "99999999999999999999"})
    EXPECT_EQ(XGBoostTreeModel::featureCount(bad), 0) << bad;
  EXPECT_EQ(XGBoostTreeModel::fromJson(modelJson(R"("0.5")", "", R"(, "num_feature": null)")).numFeatures(), 0);
}

TEST(XGBoostTreeModel, WalksTreesAsTheRuleSays) {
  const auto empty = XGBoostTreeModel::fromJson(modelJson(R"("0.5")", ""));
  EXPECT_EQ(empty.predict({1, 2, 3}), 0.5f);
  EXPECT_TRUE(empty.predictBatch({}).empty());

  const auto model = XGBoostTreeModel::fromJson(
      modelJson(R"("0.5")", stump + R"(, {"left_children": [-1], "right_children": [-1], "split_indices": [0],
                                      "split_conditions": [0.25], "base_weights": [0.75]})"));
  EXPECT_FLOAT_EQ(model.predict({0, 0, 0.4f}), sigmoid(-1.0f + 0.25f));
  EXPECT_FLOAT_EQ(model.predict({0, 0, 0.5f}), sigmoid(1.0f + 0.25f)) << "equal goes right";
  EXPECT_FLOAT_EQ(model.predict({0, 0, NAN}), sigmoid(1.0f + 0.25f)) << "NaN goes right";
  EXPECT_FLOAT_EQ(model.predict({}), sigmoid(-1.0f + 0.25f)) << "missing features read as 0";
  EXPECT_EQ(model.predictBatch({{0, 0, 0.4f}, {0, 0, 0.9f}}),
            (std::vector<float>{model.predict({0, 0, 0.4f}), model.predict({0, 0, 0.9f})}));
}

TEST(XGBoostTreeModel, RefusesFilesThatAreNoModelAndTreesThatCannotBeWalked) {
  for (const std::string& text :
       {modelJson("0.5", ""), std::string(R"({"learner": {"learner_model_param": {"base_score": "0.5"},
            "gradient_booster": {"model": {"trees": []}}}})"),
        modelJson(R"("0.5")", R"({"left_children": [1.5], "right_children": [-1], "split_indices": [0],
            "split_conditions": [0], "base_weights": [0]})"),
        std::string(R"({"learner": {"learner_model_param": {"base_score": "0.5"}, "gradient_booster": {},
            "objective": {"name": "x"}}})")}) {
    EXPECT_THROW(XGBoostTreeModel::fromJson(text), platform::json::DecodeError) << text;
  }
  const struct {
    const char* what;
    const char* tree;
  } malformed[] = {
      {"no nodes", R"({"left_children": [], "right_children": [], "split_indices": [], "split_conditions": [], "base_weights": []})"},
      {"short array", R"({"left_children": [1, -1], "right_children": [1, -1], "split_indices": [0], "split_conditions": [0, 0], "base_weights": [0, 0]})"},
      {"child outside", R"({"left_children": [1, -1], "right_children": [5, -1], "split_indices": [0, 0], "split_conditions": [0, 0], "base_weights": [0, 0]})"},
      {"negative child", R"({"left_children": [-2, -1], "right_children": [1, -1], "split_indices": [0, 0], "split_conditions": [0, 0], "base_weights": [0, 0]})"},
      {"cycle", R"({"left_children": [1, 0], "right_children": [1, 0], "split_indices": [0, 0], "split_conditions": [0, 0], "base_weights": [0, 0]})"},
      {"self loop", R"({"left_children": [0], "right_children": [0], "split_indices": [0], "split_conditions": [0], "base_weights": [0]})"},
      {"negative feature", R"({"left_children": [1, -1, -1], "right_children": [2, -1, -1], "split_indices": [-4, 0, 0], "split_conditions": [0, 0, 0], "base_weights": [0, 0, 0]})"},
  };
  for (const auto& m : malformed)
    EXPECT_THROW(XGBoostTreeModel::fromJson(modelJson(R"("0.5")", m.tree)), TreeModelError) << m.what;
  EXPECT_THROW(XGBoostTreeModel("/nonexistent/model.json"), std::system_error);
}

}  // namespace
}  // namespace embedder
