// Optimisers: update a module's trainable parameters from their gradients.
//
// Each optimiser keeps its state per parameter key (the dotted checkpoint
// key) and applies its rule element-wise:
//   SGD    v = μ·v + (1 − dampening)·g (g including weight decay λ·w);
//          w −= lr·(nesterov ? g + μ·v : v); without momentum w −= lr·g.
//   Adam   m = β1·m + (1 − β1)·g;  v = β2·v + (1 − β2)·g²;
//          w −= lr·m / (sqrt(v) + ε). Bias correction (m/(1 − β1^t),
//          v/(1 − β2^t)) only when asked for; it is off by default.
//   AdamW  w ← w·(1 − lr·λ), then the Adam step.
// An optimiser is used by one thread at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "array/Array.h"
#include "array/nn/Module.h"

namespace nd::optim {

class Optimizer {
 public:
  explicit Optimizer(float learningRate) : learningRate_(learningRate) {}
  virtual ~Optimizer() = default;
  Optimizer(const Optimizer&) = delete;
  Optimizer& operator=(const Optimizer&) = delete;

  /// Applies one step to every parameter that has a gradient in `gradients`
  /// and replaces it in the model.
  void update(nn::Module& model, const nn::ParameterTree& gradients);

  /// Every array of the optimiser's state, for evaluation with the model.
  std::vector<Array> state() const;

  float learningRate() const noexcept { return learningRate_; }
  void setLearningRate(float learningRate) noexcept { learningRate_ = learningRate; }

 protected:
  /// The new value of one parameter; may read and write `state` (the
  /// parameter's own arrays, empty on the first step).
  virtual Array step(const Array& gradient, const Array& parameter, std::vector<Array>& state) = 0;
  std::int64_t stepCount() const noexcept { return steps_; }

 private:
  float learningRate_;
  std::int64_t steps_ = 0;
  std::map<std::string, std::vector<Array>> states_;
};

class SGD : public Optimizer {
 public:
  explicit SGD(float learningRate, float momentum = 0.0f, float weightDecay = 0.0f, float dampening = 0.0f,
               bool nesterov = false);

 protected:
  Array step(const Array& gradient, const Array& parameter, std::vector<Array>& state) override;

 private:
  float momentum_, weightDecay_, dampening_;
  bool nesterov_;
};

class Adam : public Optimizer {
 public:
  explicit Adam(float learningRate, float beta1 = 0.9f, float beta2 = 0.999f, float eps = 1e-8f,
                bool biasCorrection = false);

 protected:
  Array step(const Array& gradient, const Array& parameter, std::vector<Array>& state) override;

 private:
  float beta1_, beta2_, eps_;
  bool biasCorrection_;
};

class AdamW : public Adam {
 public:
  explicit AdamW(float learningRate, float beta1 = 0.9f, float beta2 = 0.999f, float eps = 1e-8f,
                 float weightDecay = 0.01f, bool biasCorrection = false);

 protected:
  Array step(const Array& gradient, const Array& parameter, std::vector<Array>& state) override;

 private:
  float weightDecay_;
};

}  // namespace nd::optim
