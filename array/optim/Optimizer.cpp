#include "array/optim/Optimizer.h"

#include <cmath>

#include "array/Autograd.h"
#include "array/Ops.h"

namespace nd::optim {

void Optimizer::update(nn::Module& model, const nn::ParameterTree& gradients) {
  NoGradScope noGrad;
  ++steps_;
  std::map<std::string, Array> gradientByKey;
  for (const auto& [key, gradient] : gradients.flattened()) gradientByKey.emplace(key, gradient);
  std::vector<std::pair<std::string, Array>> updated;
  for (const auto& [key, parameter] : model.trainableParameters().flattened()) {
    const auto found = gradientByKey.find(key);
    if (found == gradientByKey.end()) continue;
    updated.emplace_back(key, step(found->second, parameter, states_[key]).astype(parameter.dtype()));
  }
  model.update(nn::ParameterTree::unflattened(updated));
}

std::vector<Array> Optimizer::state() const {
  std::vector<Array> out;
  for (const auto& [key, arrays] : states_) out.insert(out.end(), arrays.begin(), arrays.end());
  return out;
}

SGD::SGD(float learningRate, float momentum, float weightDecay, float dampening, bool nesterov)
    : Optimizer(learningRate),
      momentum_(momentum),
      weightDecay_(weightDecay),
      dampening_(dampening),
      nesterov_(nesterov) {}

Array SGD::step(const Array& gradient, const Array& parameter, std::vector<Array>& state) {
  Array g = weightDecay_ != 0.0f ? gradient + parameter * double(weightDecay_) : gradient;
  const double lr = learningRate();
  if (momentum_ <= 0.0f) return parameter - g * lr;
  if (state.empty()) state.push_back(zerosLike(g));
  Array& v = state[0];
  v = v * double(momentum_) + g * double(1.0f - dampening_);
  return parameter - (nesterov_ ? g + v * double(momentum_) : v) * lr;
}

Adam::Adam(float learningRate, float beta1, float beta2, float eps, bool biasCorrection)
    : Optimizer(learningRate), beta1_(beta1), beta2_(beta2), eps_(eps), biasCorrection_(biasCorrection) {}

Array Adam::step(const Array& gradient, const Array& parameter, std::vector<Array>& state) {
  if (state.empty()) state = {zerosLike(gradient), zerosLike(gradient)};
  Array& m = state[0];
  Array& v = state[1];
  m = m * double(beta1_) + gradient * double(1.0f - beta1_);
  v = v * double(beta2_) + square(gradient) * double(1.0f - beta2_);
  const double lr = learningRate();
  if (!biasCorrection_) return parameter - m * lr / (sqrt(v) + double(eps_));
  const double t = double(stepCount());
  const Array mHat = m / (1.0 - std::pow(double(beta1_), t));
  const Array vHat = v / (1.0 - std::pow(double(beta2_), t));
  return parameter - mHat * lr / (sqrt(vHat) + double(eps_));
}

AdamW::AdamW(float learningRate, float beta1, float beta2, float eps, float weightDecay, bool biasCorrection)
    : Adam(learningRate, beta1, beta2, eps, biasCorrection), weightDecay_(weightDecay) {}

Array AdamW::step(const Array& gradient, const Array& parameter, std::vector<Array>& state) {
  return Adam::step(gradient, parameter * (1.0 - double(learningRate()) * double(weightDecay_)), state);
}

}  // namespace nd::optim
