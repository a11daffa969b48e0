// Gradients: the value of a function of a model together with its
// gradients with respect to the model's trainable parameters, and the scope
// that turns gradient bookkeeping off for inference.
#pragma once

#include <functional>
#include <vector>

#include "array/Array.h"
#include "array/nn/Module.h"

namespace nd {

struct ValueAndGradient {
  /// What the function returned; values[0] is the value differentiated.
  std::vector<Array> values;
  /// One gradient per trainable parameter, keyed like the parameters; a
  /// parameter the value does not depend on gets zeros.
  nn::ParameterTree gradients;
};

/// Runs `f` (which calls the model) and differentiates its first result, a
/// scalar, with respect to the trainable parameters of `model`. The model's
/// parameters keep their values; only the gradient bookkeeping is added for
/// the call and removed afterwards.
ValueAndGradient valueAndGrad(nn::Module& model, const std::function<std::vector<Array>()>& f);

/// The same for a function of plain arrays: gradients of f(inputs)[0] with
/// respect to every input.
std::pair<std::vector<Array>, std::vector<Array>> valueAndGrad(
    const std::function<std::vector<Array>(const std::vector<Array>&)>& f, const std::vector<Array>& inputs);

/// While alive, operations on this thread record no gradient information.
class NoGradScope {
 public:
  NoGradScope();
  ~NoGradScope();
  NoGradScope(const NoGradScope&) = delete;
  NoGradScope& operator=(const NoGradScope&) = delete;

 private:
  bool previous_;
};

}  // namespace nd
