#include "Quib/api/DralmRecords.h"
#include "Quib/testing/DecodeFailure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace quib {
namespace {

using testing::answerJSON;
using testing::decodeFailure;
using testing::readBody;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const std::string defaultTail =
    R"("feature_names":["ema_wa","sma_wa","macd","macd_signal","macd_prev_signal","avg_vol_change",)"
    R"("volume_weighted_avg","stochastic_k","stochastic_d","momentum","velocity","avg_sentiment","pace",)"
    R"("attentiveness"],"hyperparameters":{"n_estimators":50,"max_depth":4,"learning_rate":0.1,"subsample":0.8,)"
    R"("colsample_by_tree":0.8,"reg_lambda":1,"reg_alpha":0.1,"min_child_weight":3,"min_split_gain":0},)"
    R"("indicator_periods":{"ema_period":10,"sma_period":20,"macd_fast":5,"macd_slow":15,"macd_signal_period":9,)"
    R"("stoch_k_period":14,"stoch_d_signal":3,"momentum_period":10,"velocity_period":10,"avg_vol_period":10,)"
    R"("vwa_period":15})";

GBTModel stump(std::int64_t feature = 0) {
  GBTModel model;
  model.trees = {GBTTree{{{feature, 0.5, 1, 2, 0}, {-1, 0, -1, -1, 1.0}, {-1, 0, -1, -1, -1.0}}}};
  model.initialPrediction = 0.25;
  return model;
}

TEST(ApiDralmRecords, AnOwnerWithoutStateGetsTheDefaults) {
  EXPECT_EQ(answerJSON(DralmGBTResponse::from({})),
            R"({"is_trained":false,"total_trees":0,"initial_prediction":0.5,"peak_dataset_size":0,"dataset_size":0,)"
            R"("minimum_training_samples":5,"interaction_history_count":0,"parked_count":0,)" +
                defaultTail + R"(,"trees":[]})");
  auto parking = DralmParkingResponse::from({}, {});
  EXPECT_EQ(answerJSON(parking),
            R"({"pending_parked":[],"recent_interactions":[],"last_search_adjustments":[],)"
            R"("interaction_history_count":0,"dataset_size":0,"minimum_training_samples":5,)"
            R"("feature_vector_ready_at":20,"is_trained":false,"total_trees":0,"indicator_periods":{"ema_period":10,)"
            R"("sma_period":20,"macd_fast":5,"macd_slow":15,"macd_signal_period":9,"stoch_k_period":14,)"
            R"("stoch_d_signal":3,"momentum_period":10,"velocity_period":10,"avg_vol_period":10,"vwa_period":15}})");
  EXPECT_EQ(answerJSON(readBody<DralmParkingResponse>(answerJSON(parking))), answerJSON(parking));
  EXPECT_EQ(decodeFailure<DralmGBTResponse>(answerJSON(DralmGBTResponse::from({}))), "decoded");
  auto withoutTrees = answerJSON(DralmGBTResponse::from({}));
  withoutTrees.replace(withoutTrees.find(R"(,"trees":[])"), 11, "");
  EXPECT_EQ(decodeFailure<DralmGBTResponse>(withoutTrees), "Coding key `trees` not found.");
}

TEST(ApiDralmRecords, TunerViewFollowsTheGeneration) {
  struct Case {
    std::int64_t generation;
    bool shouldRun;
    std::int64_t warmup;
    std::string par;
    std::int64_t bandwidth;
  };
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  constexpr auto highest = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {{lowest, false, highest, "0.1", 3},
                        {0, false, 20, "0.1", 3},   {20, true, 0, "0.14", 3},
                        {21, false, 0, "0.14200000000000002", 3}, {25, true, 0, "0.15000000000000002", 3},
                        {33, false, 0, "0.166", 3}, {34, false, 0, "0.168", 2},
                        {100, true, 0, "0.30000000000000004", 2}, {127, false, 0, "0.354", 1},
                        {150, true, 0, "0.4", 1},   {300, true, 0, "0.5", 1}};
  for (const auto& c : cases) {
    HarmonyMemory memory;
    memory.generation = c.generation;
    auto view = HarmonyMemoryView::from(memory);
    EXPECT_EQ(view.shouldRun, c.shouldRun) << c.generation;
    EXPECT_EQ(view.warmupRemaining, c.warmup) << c.generation;
    EXPECT_EQ(view.currentBW, c.bandwidth) << c.generation;
    EXPECT_NE(answerJSON(view).find(R"("current_par":)" + c.par + ","), std::string::npos)
        << c.generation << " " << answerJSON(view);
  }

  struct Fitness {
    std::vector<double> values;
    std::optional<double> best;
    std::int64_t evaluated;
  };
  const Fitness lists[] = {{{0.7, nan, 0.3, infinity}, 0.3, 2}, {{}, std::nullopt, 0}, {{nan}, std::nullopt, 0}};
  for (const auto& list : lists) {
    HarmonyMemory memory;
    memory.fitness = list.values;
    auto view = HarmonyMemoryView::from(memory);
    EXPECT_EQ(view.bestFitness, list.best);
    EXPECT_EQ(view.evaluatedHarmonies, list.evaluated);
    EXPECT_EQ(answerJSON(view).find("best_fitness") != std::string::npos, list.best.has_value());
  }
  // The tuner itself writes a fitness JSON cannot hold as the largest finite number.
  HarmonyMemory unscored;
  unscored.fitness = {infinity, 0.5};
  EXPECT_NE(answerJSON(unscored).find(R"("fitness":[1.7976931348623157e+308,0.5])"), std::string::npos);
}

TEST(ApiDralmRecords, TreeViewsNameEveryNodesFeature) {
  GBTTree tree{{{3, 0.5, 1, 2, 0}, {13, 1, 3, 4, 0}, {14, 0, 0, 0, 0}, {-1, 0, -1, -1, 0.25}, {-2, 0, 0, 0, 0}}};
  auto view = GBTTreeView::from(7, tree, {dralmFeatureNames.begin(), dralmFeatureNames.end()});
  std::vector<std::string> names;
  std::vector<bool> leaves;
  for (const auto& node : view.nodes) {
    names.push_back(node.featureName);
    leaves.push_back(node.isLeaf);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"macd_signal", "attentiveness", "unknown[14]", "leaf", "unknown[-2]"}));
  EXPECT_EQ(leaves, (std::vector<bool>{false, false, false, true, false}));
  EXPECT_EQ(answerJSON(view.nodes[3]),
            R"({"index":3,"is_leaf":true,"feature_index":-1,"feature_name":"leaf","threshold":0,"left_child":-1,)"
            R"("right_child":-1,"leaf_value":0.25})");
  EXPECT_EQ(answerJSON(GBTTreeView::from(2, GBTTree{}, {})), R"({"index":2,"node_count":0,"nodes":[]})");

  OrlanzaOwnerState state;
  state.model = GBTModel{{}, 0.7, GBTHyperparameters{20, 3, 0.2, 1, 1, 5, 0, 5, 0}, 12};
  auto untrained = DralmGBTResponse::from(state);
  EXPECT_FALSE(untrained.isTrained);
  EXPECT_EQ(untrained.totalTrees, 0);
  EXPECT_EQ(untrained.initialPrediction, 0.7);
  EXPECT_EQ(untrained.hyperparameters.values.nEstimators, 20);
  state.model = stump();
  EXPECT_TRUE(DralmGBTResponse::from(state).isTrained);
}

TEST(ApiDralmRecords, PredictionStaysInsideTheVectorAndTheTree) {
  auto model = stump();
  EXPECT_EQ(model.predictOne({0.4}), 0.25 + 0.1 * 1.0);
  EXPECT_EQ(model.predictOne({0.6}), 0.25 - 0.1);
  EXPECT_EQ(model.predictOne({nan}), 0.25 - 0.1);  // NaN goes right
  EXPECT_EQ(model.predictOne({}), std::nullopt);
  auto outside = stump();
  outside.trees[0].nodes[0].rightChild = 9;
  EXPECT_EQ(outside.predictOne({0.6}), std::nullopt);
  auto looping = stump();
  looping.trees[0].nodes[0].leftChild = 0;
  EXPECT_EQ(looping.predictOne({0.4}), std::nullopt);
}

std::string exportBody(std::string_view model) {
  return R"({"version":1,"exported_at":"2025-03-01T12:00:00Z","owner_id":"other","parked":[],)"
         R"("last_search_entries":[])" +
         std::string(model) + "}";
}

TEST(ApiDralmRecords, ImportsRefuseModelsThatCannotBeWalked) {
  const std::string tree = R"({"nodes":[{"featureIndex":%F,"threshold":0.5,"leftChild":%L,"rightChild":2,"leafValue":0},)"
                           R"({"featureIndex":-1,"threshold":0,"leftChild":-1,"rightChild":-1,"leafValue":1},)"
                           R"({"featureIndex":-1,"threshold":0,"leftChild":-1,"rightChild":-1,"leafValue":2}]})";
  auto model = [&](std::string feature, std::string left) {
    std::string text = tree;
    text.replace(text.find("%F"), 2, feature);
    text.replace(text.find("%L"), 2, left);
    return R"(,"model":{"trees":[)" + text +
           R"(],"initialPrediction":0.5,"hyperparameters":{"nEstimators":1,"maxDepth":1,"learningRate":0.1,)"
           R"("subsample":1,"colsampleByTree":1,"regLambda":1,"regAlpha":0,"minChildWeight":1,"minSplitGain":0},)"
           R"("peakDataSetSize":1})";
  };
  struct Case {
    std::string model;
    std::string outcome;
  };
  const std::string prefix = "The given data was not valid input: The model cannot be used: ";
  const Case cases[] = {
      {model("13", "1"), "decoded"},
      {model("14", "1"), prefix + "a split names feature 14, outside 0..<14."},
      {model("-2", "1"), prefix + "a split names feature -2, outside 0..<14."},
      {model("0", "3"), prefix + "a split names child 3, outside its tree."},
      {model("0", "-1"), prefix + "a split names child -1, outside its tree."},
      {model("0", "0"), prefix + "a node is reached twice from the root."},
      {model("0", "2"), prefix + "a node is reached twice from the root."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeFailure<DralmImportRequest>(R"({"quib":{"owner_id":"o"},"export":)" + exportBody(c.model) + "}"),
              c.outcome)
        << c.model;
  }
  GBTModel huge;
  huge.trees.resize(GBTModel::maximumTrees + 1);
  EXPECT_EQ(huge.fault(14), "the model has more than 1024 trees");
  GBTModel wide;
  wide.trees.push_back(GBTTree{std::vector<GBTNode>(GBTModel::maximumNodesPerTree + 1)});
  EXPECT_EQ(wide.fault(14), "a tree has more than 4096 nodes");
}

TEST(ApiDralmRecords, ExportsRoundTripAndImportsAreSummarised) {
  EXPECT_EQ(decodeFailure<DralmImportRequest>(R"({"quib":{"owner_id":"o"}})"), "Coding key `export` not found.");
  EXPECT_EQ(decodeFailure<DralmGBTRequest>("{}"), "Coding key `quib` not found.");
  EXPECT_EQ(answerJSON(readBody<DralmGBTRequest>(R"({"quib":{"owner_id":"o"},"x":1})")), R"({"quib":{"owner_id":"o"}})");
  EXPECT_EQ(decodeFailure<OrlanzaExport>(R"({"version":1,"exported_at":"yesterday","owner_id":"o","parked":[],)"
                                         R"("last_search_entries":[]})")
                .rfind("The given data was not valid input: ", 0),
            0u);
  EXPECT_EQ(decodeFailure<OrlanzaExport>(R"({"version":1,"exported_at":"2025-03-01T12:00:00Z","owner_id":"o",)"
                                         R"("parked":[]})"),
            "Coding key `last_search_entries` not found.");

  OrlanzaExport exported;
  exported.exportedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1740830400));
  exported.ownerId = "maker";
  auto& state = exported.state;
  state.parked = {OrlanzaParked{"p1", "", std::nullopt, 0.25f, exported.exportedAt}};
  state.collector = RetrievalDataCollector{{InteractionRecord{exported.exportedAt, 0.5, 120, "p1", "d1", 0.4, 0.6}},
                                           {0.1},
                                           30,
                                           1,
                                           IndicatorPeriods::defaults()};
  state.dataSet = DataSet{DataSet::Type::regression, 14, 1, {std::vector<double>(14, 0.5)}, {{{0.5}}}, std::nullopt, {"p1"}};
  state.model = stump(2);
  state.harmonyMemory = HarmonyMemory{{IndicatorPeriods::defaults()}, {0.5}, 3, IndicatorPeriods::defaults()};
  state.lastSentiment = OrlanzaSentiment{"positive", {"curious"}, {"question"}, {"k"}, 0.8, "n", std::nullopt};
  state.lastSearchEntries = {OrlanzaAdjustment::Entry{"p1", 0.5f, 0.45f, 0.9f}};
  OrlanzaTrajectorySnapshot trajectory;
  trajectory.trainingDecision = OrlanzaTrajectorySnapshot::TrainingDecision::lightTrain;
  trajectory.sessionBoundaryReason = OrlanzaTrajectorySnapshot::SessionBoundaryReason::paceCollapse;
  state.lastTrajectory = trajectory;

  const auto written = answerJSON(exported);
  auto request = readBody<DralmImportRequest>(R"({"quib":{"owner_id":"importer"},"export":)" + written + "}");
  EXPECT_EQ(answerJSON(request.exported), written);
  EXPECT_EQ(request.exported.state.model, state.model);
  EXPECT_EQ(request.exported.state.dataSet, state.dataSet);
  EXPECT_EQ(request.exported.state.lastTrajectory, trajectory);
  EXPECT_NE(written.find(R"("dataType":{"Regression":{}})"), std::string::npos);
  EXPECT_NE(written.find(R"("training_decision":"light_train")"), std::string::npos);

  DralmImportResponse answer{true, "importer", request.exported.summary()};
  EXPECT_EQ(answerJSON(answer),
            R"({"imported":true,"owner_id":"importer","summary":{"version":1,"exported_at":"2025-03-01T12:00:00Z",)"
            R"("owner_id":"maker","parked_count":1,"interaction_history_count":1,"data_set_size":1,"is_trained":true,)"
            R"("total_trees":1,"has_harmony_memory":true}})");
  EXPECT_EQ(answerJSON(readBody<DralmImportResponse>(answerJSON(answer))), answerJSON(answer));
  EXPECT_EQ(answerJSON(DralmResetResponse{false, "o"}), R"({"reset":false,"owner_id":"o"})");

  auto bare = readBody<OrlanzaExport>(exportBody(""));
  EXPECT_EQ(answerJSON(bare), exportBody(""));
  EXPECT_FALSE(bare.summary().isTrained);
}

TEST(ApiDralmRecords, DataSetKindIsAnObjectNamingOneCase) {
  const std::string rest = R"(,"inputDimension":1,"outputDimension":1,"inputs":[],"labels":[]})";
  EXPECT_EQ(readBody<DataSet>(R"({"dataType":{"Classification":{},"other":1})" + rest).dataType,
            DataSet::Type::classification);
  for (const char* kind : {"{}", R"({"Regression":{},"Classification":{}})"}) {
    EXPECT_EQ(decodeFailure<DataSet>(R"({"dataType":)" + std::string(kind) + rest),
              "The given data was not valid input: Invalid number of keys found, expected one.")
        << kind;
  }
}

TEST(ApiDralmRecords, SentimentViewsLabelAndWeighTheReply) {
  struct Case {
    OrlanzaSentiment sentiment;
    double weight;
  };
  const Case cases[] = {
      {{"positive", {"curious", "excited"}, {"question"}, {}, 0.8, "", std::nullopt}, 0.664},
      {{"negative", {"angry", "frustrated"}, {"disagreement", "sarcasm"}, {}, 0.9, "", std::nullopt}, 0.317475},
      {{"positive", {}, {}, {}, 1.0, "", std::nullopt}, 2.0 / 3.0},
      {{"Positive", {}, {"testing"}, {}, 1.0, "", std::nullopt}, 0.5},
      {{"neutral", {"angry"}, {}, {}, 0.0, "", std::nullopt}, 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.sentiment.calculateWeight(), c.weight, 1e-12) << c.sentiment.sentiment;

  auto view = SentimentView::from(
      {"very HAPPY", {"angry", "quietly amused"}, {"reminscing", "eye-rolling"}, {"k"}, 0.5, "n", std::nullopt});
  EXPECT_EQ(view.sentiment, "Very Happy");
  EXPECT_EQ(view.emotionalTones, (std::vector<std::string>{"Angry", "Quietly Amused"}));
  EXPECT_EQ(view.reactionTypes, (std::vector<std::string>{"Reminscing", "Eye-rolling"}));

  auto read = readBody<OrlanzaSentiment>(
      R"({"sentiment":"Positive","emotional_tones":["quietly amused"],"reaction_types":[],"key_phrases":[],)"
      R"("confidence":1,"notes":"","attentiveness":{"referenced_content":true,"building":false}})");
  EXPECT_EQ(answerJSON(read),
            R"({"sentiment":"Positive","emotional_tones":["quietly amused"],"reaction_types":[],"key_phrases":[],)"
            R"("confidence":1,"notes":"","attentiveness":{"referenced_content":true,"building":false}})");
  EXPECT_NE(decodeFailure<OrlanzaSentiment>(
                R"({"sentiment":"x","emotional_tones":[],"reaction_types":[],"key_phrases":[],"confidence":1,)"
                R"("notes":"","attentiveness":{"referenced_content":true,"building":false,"reference_type":"quote"}})"),
            "decoded");
}

TEST(ApiDralmRecords, AdjustmentsAreClassifiedOnTheirDistances) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    OrlanzaAdjustment::Entry entry;
    std::string status;
    float factor;
    bool threshold;
  };
  const Case cases[] = {
      {{"a", 0.5f, 0.45f, inf}, "boosted", 0.9f, false},
      {{"b", 0.5f, 0.45f, -inf}, "dropped", 0.9f, false},
      {{"c", 0.5f, 0.6f, 0.6f}, "dropped", 1.2f, true},
      {{"d", 0.0f, 0.3f, 1.0f}, "unchanged", 1.0f, true},
      {{"e", 0.5f, 0.49f, 1.0f}, "unchanged", 0.98f, true},
      {{"f", 0.5f, 0.6f, 1.0f}, "demoted", 1.2f, true},
  };
  for (const auto& c : cases) {
    auto view = AdjustmentEntryView::from(c.entry);
    EXPECT_EQ(view.status, c.status) << c.entry.partitionId;
    EXPECT_FLOAT_EQ(view.factor, c.factor) << c.entry.partitionId;
    EXPECT_EQ(view.threshold.has_value(), c.threshold) << c.entry.partitionId;
  }
  EXPECT_EQ(answerJSON(AdjustmentEntryView::from({"a", 0.5f, 0.45f, inf})),
            R"({"partition_id":"a","original_distance":0.5,"adjusted_distance":0.45,"status":"boosted","factor":0.9})");
}

TEST(ApiDralmRecords, ParkingShowsTheLastTwentyInteractionsAndScoresParkedItems) {
  OrlanzaOwnerState state;
  state.collector = RetrievalDataCollector{};
  const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1740830400));
  for (int i = 0; i < 25; ++i) {
    state.collector->interactionHistory.push_back(
        {start + std::chrono::seconds(i), 0.5, i, i % 2 == 0 ? "even" : "odd", i == 24 ? "" : "d", 0.1, 0.2});
  }
  state.parked = {OrlanzaParked{"p1", "", std::nullopt, 0.25f, start}, OrlanzaParked{"p2", "d2", std::nullopt, 0.5f, start}};
  state.model = stump(0);

  std::vector<std::pair<std::string, std::string>> asked;
  auto vectors = [&](const RetrievalDataCollector&, const std::string& partition,
                     const std::string& document) -> std::optional<std::vector<double>> {
    asked.emplace_back(partition, document);
    if (partition == "p2") return std::nullopt;
    return std::vector<double>(16, partition == "p1" ? 0.4 : 0.9);
  };
  auto parking = DralmParkingResponse::from(state, vectors);
  ASSERT_EQ(parking.recentInteractions.size(), 20u);
  EXPECT_EQ(parking.recentInteractions.front().responseLength, 5);
  EXPECT_EQ(parking.recentInteractions.back().responseLength, 24);
  EXPECT_EQ(parking.interactionHistoryCount, 25);
  ASSERT_TRUE(parking.recentInteractions[0].featureVector);
  EXPECT_EQ(parking.recentInteractions[0].featureVector->pairs.size(), 14u);
  EXPECT_EQ(parking.recentInteractions[0].featureVector->pairs[13].name, "attentiveness");
  EXPECT_EQ(answerJSON(NamedFeatureVectorView::from({0.25, 1}, {dralmFeatureNames.begin(), dralmFeatureNames.end()})),
            R"({"pairs":[{"name":"ema_wa","value":0.25},{"name":"sma_wa","value":1}]})");
  // Parked items first, each once; then one vector per distinct partition id.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"p1", "p1"}, {"p2", "d2"}, {"odd", "d"}, {"even", "d"}}));
  EXPECT_DOUBLE_EQ(*parking.pendingParked[0].predictedScore, 0.35);
  EXPECT_FALSE(parking.pendingParked[1].predictedScore);
  EXPECT_EQ(answerJSON(parking.pendingParked[0]), R"({"id":"p1","document_id":"","distance":0.25,"predicted_score":0.35})");
  EXPECT_TRUE(parking.isTrained);

  // A model split on a feature the vector does not have leaves the score out.
  state.model = stump(40);
  EXPECT_FALSE(DralmParkingResponse::from(state, vectors).pendingParked[0].predictedScore);
  // A model without trees scores nothing and asks for no parked vector.
  state.model->trees.clear();
  asked.clear();
  auto untrained = DralmParkingResponse::from(state, vectors);
  EXPECT_FALSE(untrained.isTrained);
  EXPECT_FALSE(untrained.pendingParked[0].predictedScore);
  EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
}  // namespace quib
