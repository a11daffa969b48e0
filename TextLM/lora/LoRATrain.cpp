#include "TextLM/lora/LoRATrain.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <map>
#include <numeric>
#include <random>

#include "TextLM/LLMModel.h"
#include "array/Autograd.h"
#include "array/Ops.h"
#include "array/Safetensors.h"
#include "array/nn/Losses.h"
#include "platform/url/Rfc3986.h"

namespace textlm {

using nd::Array;

namespace {

constexpr std::int64_t kLongestQuietBatch = 2048;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class Number>
std::string shortest(Number value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

const char* datasetName(LoRATrainError::Dataset dataset) {
  return dataset == LoRATrainError::Dataset::train ? "train" : "validate";
}

void require(bool condition, const char* message) {
  if (!condition) throw std::invalid_argument(message);
}

// Restores a module's training flag when the scope ends.
class TrainingFlag {
 public:
  TrainingFlag(nd::nn::Module& model, bool mode) : model_(model), previous_(model.training()) { model_.train(mode); }
  ~TrainingFlag() { model_.train(previous_); }
  TrainingFlag(const TrainingFlag&) = delete;
  TrainingFlag& operator=(const TrainingFlag&) = delete;

 private:
  nd::nn::Module& model_;
  bool previous_;
};

}  // namespace

LoRATrainError LoRATrainError::sampleTooShort(Dataset dataset, std::int64_t index, std::int64_t tokenCount) {
  return LoRATrainError(dataset, index, tokenCount,
                        std::string("LoRA ") + datasetName(dataset) + " sample " + std::to_string(index) +
                            " encodes to " + std::to_string(tokenCount) +
                            " token(s); each sample needs at least 2.");
}

// --- batches --------------------------------------------------------------------

LoRABatchIterator::LoRABatchIterator(std::vector<std::string> dataset, std::int64_t batchSize,
                                     std::shared_ptr<const zizezuderar::Tokenizer> tokenizer, bool train)
    : dataset_(std::move(dataset)), batchSize_(batchSize), tokenizer_(std::move(tokenizer)), train_(train) {
  require(batchSize_ >= 1, "The batch size must be at least 1.");
  indices_.resize(dataset_.size());
  std::iota(indices_.begin(), indices_.end(), 0);
  if (train_) std::shuffle(indices_.begin(), indices_.end(), std::mt19937_64(std::random_device{}()));
}

std::optional<LoRABatch> LoRABatchIterator::next() {
  if (index_ >= indices_.size()) {
    if (!train_ || indices_.empty()) return std::nullopt;
    std::shuffle(indices_.begin(), indices_.end(), std::mt19937_64(std::random_device{}()));
    index_ = 0;
  }
  const std::size_t end = std::min(indices_.size(), index_ + static_cast<std::size_t>(batchSize_));
  std::vector<std::vector<zizezuderar::TokenId>> rows;
  std::int64_t width = 0;
  for (std::size_t i = index_; i < end; ++i) {
    rows.push_back(tokenizer_->encode(dataset_[static_cast<std::size_t>(indices_[i])]));
    width = std::max<std::int64_t>(width, static_cast<std::int64_t>(rows.back().size()));
  }
  if (width > kLongestQuietBatch) {
    std::cout << "[WARNING] Some sequences are longer than 2048 tokens." << std::endl;
    std::cout << "Consider pre-splitting your data to save memory." << std::endl;
  }
  std::vector<std::int32_t> matrix(rows.size() * static_cast<std::size_t>(width), 0);
  std::vector<std::int32_t> lengths;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t column = 0; column < rows[row].size(); ++column) {
      matrix[row * static_cast<std::size_t>(width) + column] = static_cast<std::int32_t>(rows[row][column]);
    }
    lengths.push_back(static_cast<std::int32_t>(rows[row].size()));
  }
  index_ = end;
  const auto count = static_cast<std::int64_t>(rows.size());
  const Array batch = nd::fromVector(matrix, {count, width});
  return LoRABatch{batch.index({nd::Slice(), nd::Slice(std::nullopt, -1)}),
                   batch.index({nd::Slice(), nd::Slice(1, std::nullopt)}), nd::fromVector(lengths, {count})};
}

// --- loss and evaluation ----------------------------------------------------------

std::pair<Array, Array> LoRATrain::loss(nd::nn::Module& model, const Array& inputs, const Array& targets,
                                        const Array& lengths) {
  auto* textModel = dynamic_cast<LLMModel*>(&model);
  require(textModel != nullptr, "LoRA training needs a text model.");
  const Array logits = (*textModel)(inputs, nullptr).astype(nd::Dtype::float32);
  const Array positions = nd::arange(inputs.dim(1)).expandDims(0);
  const Array mask = nd::less(positions, lengths.expandDims(1)).astype(nd::Dtype::float32);
  const Array tokens = nd::sum(mask);
  const Array crossEntropy = nd::nn::crossEntropy(logits, targets.astype(nd::Dtype::int64));
  return {nd::sum(crossEntropy * mask) / tokens, tokens.astype(nd::Dtype::int32)};
}

float LoRATrain::evaluate(nd::nn::Module& model, const std::vector<std::string>& dataset, const LossFunction& loss,
                          std::shared_ptr<const zizezuderar::Tokenizer> tokenizer, std::int64_t batchSize,
                          std::int64_t batchCount) {
  const TrainingFlag flag(model, false);
  nd::NoGradScope noGradients;
  LoRABatchIterator batches(dataset, batchSize, std::move(tokenizer), false);
  double weighted = 0;
  double tokens = 0;
  std::int64_t number = 0;
  while (auto batch = batches.next()) {
    const auto [value, count] = loss(model, batch->inputs, batch->targets, batch->lengths);
    const auto counted = static_cast<float>(count.item<std::int64_t>());
    weighted += static_cast<double>(value.item<float>() * counted);
    tokens += counted;
    if (++number == batchCount) break;
  }
  return static_cast<float>(weighted / tokens);
}

void LoRATrain::checkSamples(const std::vector<std::string>& samples, LoRATrainError::Dataset dataset,
                             const zizezuderar::Tokenizer& tokenizer) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto count = static_cast<std::int64_t>(tokenizer.encode(samples[i]).size());
    if (count < 2) throw LoRATrainError::sampleTooShort(dataset, static_cast<std::int64_t>(i), count);
  }
}

// --- training ---------------------------------------------------------------------

void LoRATrain::train(nd::nn::Module& model, const std::vector<std::string>& train,
                      const std::vector<std::string>& validate, nd::optim::Optimizer& optimizer,
                      const LossFunction& loss, std::shared_ptr<const zizezuderar::Tokenizer> tokenizer,
                      const Parameters& parameters,
                      const std::function<ProgressDisposition(const Progress&)>& progress) {
  if (parameters.completedIterations >= parameters.iterations) return;
  require(parameters.batchSize >= 1, "The batch size must be at least 1.");
  require(!train.empty(), "LoRA training needs at least one training sample.");
  require(parameters.stepsPerReport >= 1 && parameters.stepsPerEval >= 1, "LoRA cadences must be at least 1.");
  require(!parameters.adapterURL || parameters.saveEvery >= 1, "LoRA cadences must be at least 1.");
  require(parameters.completedIterations >= 0, "Completed iterations must not be negative.");
  require(dynamic_cast<LLMModel*>(&model) != nullptr, "LoRA training needs a text model.");
  checkSamples(train, LoRATrainError::Dataset::train, *tokenizer);
  checkSamples(validate, LoRATrainError::Dataset::validate, *tokenizer);

  const TrainingFlag flag(model, true);
  LoRABatchIterator batches(train, parameters.batchSize, tokenizer, true);
  std::vector<float> losses;
  double tokens = 0;
  double start = now();
  for (std::int64_t g = parameters.completedIterations;; ++g) {
    const LoRABatch batch = *batches.next();
    const nd::ValueAndGradient step = nd::valueAndGrad(model, [&] {
      auto [value, count] = loss(model, batch.inputs, batch.targets, batch.lengths);
      return std::vector<Array>{value, count};
    });
    optimizer.update(model, step.gradients);
    std::vector<Array> state = optimizer.state();
    for (const auto& [key, array] : model.parameters().flattened()) state.push_back(array);
    state.push_back(step.values[0]);
    nd::eval(state);
    losses.push_back(step.values[0].item<float>());
    tokens += static_cast<double>(step.values[1].item<std::int64_t>());

    if ((g + 1) % parameters.stepsPerReport == 0) {
      const double elapsed = now() - start;
      const float meanLoss = std::accumulate(losses.begin(), losses.end(), 0.0f) / static_cast<float>(losses.size());
      const TrainReport report{g, meanLoss, static_cast<double>(losses.size()) / elapsed, tokens / elapsed};
      if (progress(report) == ProgressDisposition::stop) return;
      losses.clear();
      tokens = 0;
      start = now();
    }
    if (g == 0 || (g + 1) % parameters.stepsPerEval == 0) {
      const double evaluationStart = now();
      const float validationLoss =
          evaluate(model, validate, loss, tokenizer, parameters.batchSize, parameters.validationBatches);
      if (progress(ValidationReport{g, validationLoss, now() - evaluationStart}) == ProgressDisposition::stop) return;
      start = now();
    }
    if (parameters.adapterURL && (g + 1) % parameters.saveEvery == 0) {
      saveLoRAWeights(model, *parameters.adapterURL);
      if (progress(SaveReport{g, *parameters.adapterURL}) == ProgressDisposition::stop) return;
      start = now();
    }
    if (g + 1 >= parameters.iterations) return;
  }
}

std::string LoRATrain::description(const Progress& progress) {
  if (const auto* train = std::get_if<TrainReport>(&progress)) {
    return "Iteration " + std::to_string(train->iteration + 1) + ": training loss " + shortest(train->trainingLoss) +
           ", iterations/sec " + shortest(train->iterationsPerSecond) + ", Tokens/sec " +
           shortest(train->tokensPerSecond);
  }
  if (const auto* validation = std::get_if<ValidationReport>(&progress)) {
    return "Iteration " + std::to_string(validation->iteration + 1) + ": validation loss " +
           shortest(validation->validationLoss) + ", validation time " + shortest(validation->validationTime) + "s";
  }
  const auto& save = std::get<SaveReport>(progress);
  return "Iteration " + std::to_string(save.iteration + 1) + ": saved weights to " +
         platform::url::percentEncodingPath(save.url.string());
}

// --- adapter weights --------------------------------------------------------------

void LoRATrain::saveLoRAWeights(const nd::nn::Module& model, const std::filesystem::path& url) {
  std::map<std::string, Array> arrays;
  for (const auto& [key, array] : model.trainableParameters().flattened()) arrays.emplace(key, array);
  nd::saveArrays(arrays, {}, url);
}

void LoRATrain::loadLoRAWeights(nd::nn::Module& model, const std::filesystem::path& url) {
  model.update(nd::nn::ParameterTree::unflattened(nd::loadArrays(url)), nd::nn::VerifyOptions{.noUnusedKeys = true});
  nd::eval(model.innerState());
}

}  // namespace textlm
