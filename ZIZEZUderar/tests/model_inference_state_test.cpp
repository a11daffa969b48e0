// Readying loaded models: preparation failures are logged and reported,
// never thrown.
#include "ZIZEZUderar/model/InferenceState.h"

#include "array/Ops.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <stdexcept>

namespace zizezuderar {
namespace {

// A model with one parameter whose prepare() counts its calls and may fail.
class PreparedModel final : public LanguageModel {
 public:
  explicit PreparedModel(bool fails) : fails_(fails) { declareParameter("weight", nd::ones({2, 2})); }
  using LanguageModel::prepare;
  std::string typeName() const override { return "PreparedModel"; }
  void prepare() override {
    ++prepareCalls;
    if (fails_) throw std::runtime_error("fused projection needs quantised weights");
  }
  PrepareResult prepare(const LMInput& input, KVCacheArray&, const std::optional<LMOutput::State>&,
                        const PrefillParameters&) override {
    return input.text;
  }
  KVCacheArray newCache(const GenerateParameters*) override { return {}; }

  int prepareCalls = 0;

 private:
  bool fails_;
};

// A weights-only model (not a LanguageModel).
class EmbeddingOnly final : public BaseLanguageModel {
 public:
  std::string typeName() const override { return "EmbeddingOnly"; }
};

TEST(InferenceStateTest, ReportsAndLogsAFailedPreparationWithoutThrowing) {
  std::ostringstream lines;
  auto logger =
      std::make_shared<spdlog::logger>("inference-state", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
  logger->set_pattern("%l %v");
  spdlog::drop("inference-state");
  spdlog::register_logger(logger);

  PreparedModel failing(true);
  const InferenceStatePreparationReport report = materializeModelForInference(failing);
  EXPECT_EQ(failing.prepareCalls, 1);
  EXPECT_FALSE(report.succeeded());
  ASSERT_EQ(report.failures.size(), 1u);
  const std::string type = "zizezuderar.(anonymous namespace).PreparedModel";
  EXPECT_EQ(report.failures[0].modelType, type);
  EXPECT_EQ(report.failures[0].description, "fused projection needs quantised weights");
  EXPECT_THROW(std::rethrow_exception(report.failures[0].error), std::runtime_error);
  logger->flush();
  EXPECT_EQ(lines.str(),
            "error Failed to prepare inference state for " + type + ": fused projection needs quantised weights\n");
  // The model is left as it was and still usable.
  EXPECT_TRUE(failing.parameter("weight").has_value());
  spdlog::drop("inference-state");
}

TEST(InferenceStateTest, SucceedsQuietlyAndSkipsModelsWithoutPreparation) {
  PreparedModel working(false);
  EXPECT_TRUE(prepareInferenceState(working).succeeded());
  EXPECT_TRUE(materializeModelForInference(working).succeeded());
  EXPECT_EQ(working.prepareCalls, 2);
  EmbeddingOnly embedding;
  EXPECT_TRUE(prepareInferenceState(embedding).failures.empty());
  EXPECT_TRUE(materializeModelForInference(embedding).succeeded());
}

}  // namespace
}  // namespace zizezuderar
