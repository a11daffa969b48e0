// Custom kernels by name.
//
// Model code builds its custom kernels from source text, under a name, and
// launches them with a grid, output shapes and template values. Here every
// such kernel is a CPU function registered under the same name; building a
// kernel looks the name up and keeps the source for the function to read.
// The registry is process-wide and guards its entries with one lock; kernels
// may be built and launched from any thread.
//
// Built in:
//   "bicubic_interpolation_antialias"  inputs input [B·C·H·W floats], dims
//       (six int32: batch, channels, in height, in width, out height, out
//       width), params (seven floats: scale y, scale x, align corners,
//       antialias, filter scale y, filter scale x, support); output
//       [B, C, out H, out W] float32.
//   "pairwise_rotation"  inputs x [rows, hidden], packed_pairs, cos_theta,
//       sin_theta (each [passes, hidden/2]), channel_scales [hidden], params
//       (int32: rows, hidden, unused, group size); output `out` like x. Per
//       group of channels: scale each channel, then for every pass rotate
//       each pair (i, j) packed as i | j << 16 by (cos, sin):
//       a' = a·c + b·s, b' = b·c − a·s.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "array/Array.h"

namespace nd::fast {

class KernelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TemplateValue = std::variant<int, bool, Dtype>;

/// One launch: the grid and group sizes (kept for the kernel's own use),
/// the outputs to make, and named template values.
struct KernelLaunch {
  std::array<int, 3> grid{1, 1, 1};
  std::array<int, 3> threadGroup{1, 1, 1};
  std::vector<Shape> outputShapes;
  std::vector<Dtype> outputDtypes;
  std::map<std::string, TemplateValue> templateValues;
  std::optional<float> initValue;
};

struct KernelSource {
  std::string name;
  std::vector<std::string> inputNames;
  std::vector<std::string> outputNames;
  std::string source;
  std::string header;
};

/// A CPU kernel: gets the inputs in `inputNames` order and returns the
/// outputs in `outputNames` order with the launch's shapes and types.
using KernelFunction =
    std::function<std::vector<Array>(const KernelSource&, const std::vector<Array>&, const KernelLaunch&)>;

class KernelRegistry {
 public:
  static KernelRegistry& shared();

  /// Adds or replaces the kernel under `name`.
  void add(const std::string& name, KernelFunction function);
  std::optional<KernelFunction> find(const std::string& name) const;

 private:
  KernelRegistry();
  struct State;
  std::shared_ptr<State> state_;
};

/// A built kernel; launching runs the function registered under its name.
class Kernel {
 public:
  Kernel(KernelSource source, KernelFunction function, bool ensureRowContiguous);
  std::vector<Array> operator()(const std::vector<Array>& inputs, const KernelLaunch& launch) const;
  const KernelSource& source() const noexcept { return source_; }

 private:
  KernelSource source_;
  KernelFunction function_;
  bool ensureRowContiguous_;
};

/// Builds the kernel registered under `name`; throws KernelError when no
/// kernel has that name. `atomicOutputs` is accepted for the callers' sake.
Kernel metalKernel(const std::string& name, const std::vector<std::string>& inputNames,
                   const std::vector<std::string>& outputNames, const std::string& source,
                   const std::string& header = "", bool ensureRowContiguous = true, bool atomicOutputs = false);

}  // namespace nd::fast
