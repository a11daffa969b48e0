#include "array/Kernels.h"

#include <memory>
#include <mutex>

#include "array/Ops.h"
#include "array/detail/BuiltinKernels.h"

namespace nd::fast {

struct KernelRegistry::State {
  mutable std::mutex lock;
  std::map<std::string, KernelFunction> kernels;
};

KernelRegistry::KernelRegistry() : state_(std::make_shared<State>()) {
  state_->kernels["bicubic_interpolation_antialias"] = detail::bicubicInterpolationKernel;
  state_->kernels["pairwise_rotation"] = detail::pairwiseRotationKernel;
}

KernelRegistry& KernelRegistry::shared() {
  static KernelRegistry registry;
  return registry;
}

void KernelRegistry::add(const std::string& name, KernelFunction function) {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->kernels[name] = std::move(function);
}

std::optional<KernelFunction> KernelRegistry::find(const std::string& name) const {
  std::lock_guard<std::mutex> hold(state_->lock);
  const auto found = state_->kernels.find(name);
  if (found == state_->kernels.end()) return std::nullopt;
  return found->second;
}

Kernel::Kernel(KernelSource source, KernelFunction function, bool ensureRowContiguous)
    : source_(std::move(source)), function_(std::move(function)), ensureRowContiguous_(ensureRowContiguous) {}

std::vector<Array> Kernel::operator()(const std::vector<Array>& inputs, const KernelLaunch& launch) const {
  if (inputs.size() != source_.inputNames.size())
    throw KernelError("Kernel " + source_.name + " takes " + std::to_string(source_.inputNames.size()) +
                      " inputs, got " + std::to_string(inputs.size()));
  std::vector<Array> prepared;
  prepared.reserve(inputs.size());
  for (const auto& input : inputs) prepared.push_back(ensureRowContiguous_ ? contiguous(input) : input);
  std::vector<Array> outputs = function_(source_, prepared, launch);
  if (outputs.size() != source_.outputNames.size())
    throw KernelError("Kernel " + source_.name + " made " + std::to_string(outputs.size()) + " outputs, expected " +
                      std::to_string(source_.outputNames.size()));
  return outputs;
}

Kernel metalKernel(const std::string& name, const std::vector<std::string>& inputNames,
                   const std::vector<std::string>& outputNames, const std::string& source, const std::string& header,
                   bool ensureRowContiguous, bool /*atomicOutputs*/) {
  auto function = KernelRegistry::shared().find(name);
  if (!function) throw KernelError("No kernel is registered under the name " + name);
  return Kernel(KernelSource{name, inputNames, outputNames, source, header}, std::move(*function), ensureRowContiguous);
}

}  // namespace nd::fast
