// LoRA fine-tuning of a text model whose adapter layers are in place (see
// LoRAContainer::from), so that only the adapters' matrices are trainable.
//
// LoRABatchIterator turns sample texts into zero-padded batches: inputs
// (each row without its last token), targets (without the first) and the
// rows' token counts. A training iterator walks the samples in a shuffled
// order, reshuffled (unseeded) after every pass, forever; otherwise one pass
// in list order. A batch wider than 2048 tokens prints a warning and is
// kept whole.
//
// LoRATrain::train steps the optimiser over training batches from global
// iteration `completedIterations` up to `iterations`, and after each step, in
// this order: reports the mean training loss with the throughput every
// `stepsPerReport` iterations, measures the validation loss after the first
// iteration and every `stepsPerEval`, and saves the adapter weights to
// `adapterURL` every `saveEvery`. The callback answers each event with
// `more` or `stop`; the throughput clock restarts after every event. Both
// sample lists are checked first (each sample must encode to at least two
// tokens: LoRATrainError sampleTooShort). Broken limits (a batch size or
// cadence below 1, an empty training list, a negative completed count, a
// model that is not a text model) are refused with std::invalid_argument
// before anything runs. The model's training flag is restored however
// `train` and `evaluate` end; a failed save is thrown after that.
//
// Adapter weights are the model's trainable parameters, flattened to dotted
// keys, in one safetensors file without metadata; loading them back fails
// (nd::nn::UpdateError) for a key that names no parameter of the model.
//
// Everything runs synchronously on the caller's thread; nothing else may use
// the model or the optimiser meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ZIZEZUderar/Tokenizer.h"
#include "array/Array.h"
#include "array/nn/Module.h"
#include "array/optim/Optimizer.h"

namespace textlm {

class LoRATrainError : public std::runtime_error {
 public:
  enum class Dataset { train, validate };

  /// "LoRA <train|validate> sample <index> encodes to <count> token(s);
  /// each sample needs at least 2."
  static LoRATrainError sampleTooShort(Dataset dataset, std::int64_t index, std::int64_t tokenCount);

  Dataset dataset() const noexcept { return dataset_; }
  std::int64_t index() const noexcept { return index_; }
  std::int64_t tokenCount() const noexcept { return tokenCount_; }
  bool operator==(const LoRATrainError& other) const {
    return dataset_ == other.dataset_ && index_ == other.index_ && tokenCount_ == other.tokenCount_;
  }

 private:
  LoRATrainError(Dataset dataset, std::int64_t index, std::int64_t tokenCount, const std::string& message)
      : std::runtime_error(message), dataset_(dataset), index_(index), tokenCount_(tokenCount) {}
  Dataset dataset_;
  std::int64_t index_;
  std::int64_t tokenCount_;
};

struct LoRABatch {
  nd::Array inputs;
  nd::Array targets;
  nd::Array lengths;
};

class LoRABatchIterator {
 public:
  LoRABatchIterator(std::vector<std::string> dataset, std::int64_t batchSize,
                    std::shared_ptr<const zizezuderar::Tokenizer> tokenizer, bool train);

  /// The next batch; nothing at the end of a pass that is not training.
  std::optional<LoRABatch> next();

  const std::vector<std::int64_t>& indices() const noexcept { return indices_; }

 private:
  std::vector<std::string> dataset_;
  std::int64_t batchSize_;
  std::shared_ptr<const zizezuderar::Tokenizer> tokenizer_;
  bool train_;
  std::vector<std::int64_t> indices_;
  std::size_t index_ = 0;
};

struct LoRATrain {
  struct Parameters {
    std::int64_t batchSize = 4;
    std::int64_t iterations = 1000;
    std::int64_t stepsPerReport = 10;
    std::int64_t stepsPerEval = 100;
    /// 0: the whole validation list.
    std::int64_t validationBatches = 10;
    std::int64_t saveEvery = 100;
    std::optional<std::filesystem::path> adapterURL;
    std::int64_t completedIterations = 0;
  };

  struct TrainReport {
    std::int64_t iteration;
    float trainingLoss;
    double iterationsPerSecond;
    double tokensPerSecond;
  };
  struct ValidationReport {
    std::int64_t iteration;
    float validationLoss;
    double validationTime;
  };
  struct SaveReport {
    std::int64_t iteration;
    std::filesystem::path url;
  };
  using Progress = std::variant<TrainReport, ValidationReport, SaveReport>;
  enum class ProgressDisposition { stop, more };

  /// (mean loss, counted tokens) of a batch.
  using LossFunction = std::function<std::pair<nd::Array, nd::Array>(
      nd::nn::Module& model, const nd::Array& inputs, const nd::Array& targets, const nd::Array& lengths)>;

  /// The iteration printed one-based: "Iteration 10: training loss 2.5, …".
  static std::string description(const Progress& progress);

  /// Length-masked next-token cross-entropy of a text model; positions below
  /// each row's length count (the first padding target included).
  static std::pair<nd::Array, nd::Array> loss(nd::nn::Module& model, const nd::Array& inputs,
                                              const nd::Array& targets, const nd::Array& lengths);
  /// Token-weighted mean loss over the first `batchCount` batches (0: all),
  /// in list order, with the training flag off.
  static float evaluate(nd::nn::Module& model, const std::vector<std::string>& dataset, const LossFunction& loss,
                        std::shared_ptr<const zizezuderar::Tokenizer> tokenizer, std::int64_t batchSize,
                        std::int64_t batchCount);
  static void train(nd::nn::Module& model, const std::vector<std::string>& train,
                    const std::vector<std::string>& validate, nd::optim::Optimizer& optimizer,
                    const LossFunction& loss, std::shared_ptr<const zizezuderar::Tokenizer> tokenizer,
                    const Parameters& parameters, const std::function<ProgressDisposition(const Progress&)>& progress);

  static void saveLoRAWeights(const nd::nn::Module& model, const std::filesystem::path& url);
  static void loadLoRAWeights(nd::nn::Module& model, const std::filesystem::path& url);

  /// Throws sampleTooShort for the first sample below two tokens.
  static void checkSamples(const std::vector<std::string>& samples, LoRATrainError::Dataset dataset,
                           const zizezuderar::Tokenizer& tokenizer);
};

}  // namespace textlm
