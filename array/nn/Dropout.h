// Dropout: while the module is training, zeroes each element with
// probability p and scales the kept ones by 1 / (1 − p); in evaluation mode,
// or with p = 0, the input passes unchanged. No parameters. Draws from the
// current random state (array/Random.h).
#pragma once

#include "array/Array.h"
#include "array/nn/Module.h"

namespace nd::nn {

class Dropout : public Module {
 public:
  /// `probability` in [0, 1).
  explicit Dropout(float probability = 0.5f) : probability_(probability) {}

  std::string typeName() const override { return "Dropout"; }
  Array operator()(const Array& x) const;
  float probability() const noexcept { return probability_; }

 private:
  float probability_;
};

}  // namespace nd::nn
