#include "array/Autograd.h"

#include "array/Ops.h"
#include "array/detail/Bridge.h"

namespace nd {
namespace {

// Fresh leaves sharing the inputs' elements, recording gradients.
std::vector<Array> makeLeaves(const std::vector<Array>& arrays) {
  std::vector<Array> leaves;
  leaves.reserve(arrays.size());
  for (const auto& a : arrays) {
    Array leaf = stopGradient(a);
    leaf.setRequiresGrad(true);
    leaves.push_back(leaf);
  }
  return leaves;
}

std::vector<Array> gradientsOf(const Array& value, const std::vector<Array>& leaves) {
  if (value.size() != 1)
    throw std::invalid_argument("gradients need a scalar value, got " + std::to_string(value.size()) + " elements");
  std::vector<at::Tensor> inputs;
  for (const auto& leaf : leaves) inputs.push_back(detail::tensor(leaf));
  const at::Tensor output = detail::tensor(value);
  std::vector<at::Tensor> grads;
  if (output.requires_grad())
    grads = torch::autograd::grad({output}, inputs, {}, /*retain_graph=*/false, /*create_graph=*/false,
                                  /*allow_unused=*/true);
  std::vector<Array> out;
  for (std::size_t i = 0; i < leaves.size(); ++i)
    out.push_back(i < grads.size() && grads[i].defined() ? detail::wrap(grads[i]) : zerosLike(leaves[i]));
  return out;
}

}  // namespace

ValueAndGradient valueAndGrad(nn::Module& model, const std::function<std::vector<Array>()>& f) {
  at::AutoGradMode enabled(true);
  const auto trainable = model.trainableParameters().flattened();
  std::vector<Array> originals;
  for (const auto& [key, array] : trainable) originals.push_back(array);
  const std::vector<Array> leaves = makeLeaves(originals);
  std::vector<std::pair<std::string, Array>> leafEntries;
  for (std::size_t i = 0; i < trainable.size(); ++i) leafEntries.emplace_back(trainable[i].first, leaves[i]);

  model.update(nn::ParameterTree::unflattened(leafEntries));
  std::vector<Array> values;
  std::vector<Array> gradients;
  try {
    values = f();
    if (values.empty()) throw std::invalid_argument("valueAndGrad: the function returned no value");
    gradients = gradientsOf(values.front(), leaves);
  } catch (...) {
    model.update(nn::ParameterTree::unflattened(trainable));
    throw;
  }
  model.update(nn::ParameterTree::unflattened(trainable));

  std::vector<std::pair<std::string, Array>> gradientEntries;
  for (std::size_t i = 0; i < trainable.size(); ++i) gradientEntries.emplace_back(trainable[i].first, gradients[i]);
  for (auto& v : values) v = stopGradient(v);
  return {std::move(values), nn::ParameterTree::unflattened(gradientEntries)};
}

std::pair<std::vector<Array>, std::vector<Array>> valueAndGrad(
    const std::function<std::vector<Array>(const std::vector<Array>&)>& f, const std::vector<Array>& inputs) {
  at::AutoGradMode enabled(true);
  const std::vector<Array> leaves = makeLeaves(inputs);
  std::vector<Array> values = f(leaves);
  if (values.empty()) throw std::invalid_argument("valueAndGrad: the function returned no value");
  std::vector<Array> gradients = gradientsOf(values.front(), leaves);
  for (auto& v : values) v = stopGradient(v);
  return {std::move(values), std::move(gradients)};
}

NoGradScope::NoGradScope() : previous_(at::GradMode::is_enabled()) { at::GradMode::set_enabled(false); }
NoGradScope::~NoGradScope() { at::GradMode::set_enabled(previous_); }

}  // namespace nd
