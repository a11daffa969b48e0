// The rotary position embedding layer: fast::rope with fixed settings,
// called with the position of the first row, one for the whole batch or one
// per sequence. It has no parameters.
#pragma once

#include <optional>

#include "array/nn/Module.h"

namespace nd::nn {

/// Layers callable with a scalar start position.
class OffsetLayer {
 public:
  virtual ~OffsetLayer() = default;
  virtual Array operator()(const Array& x, std::int64_t offset) const = 0;
};

/// Layers callable with one start position per sequence ([B] integers).
class ArrayOffsetLayer {
 public:
  virtual ~ArrayOffsetLayer() = default;
  virtual Array operator()(const Array& x, const Array& offsets) const = 0;
};

class RoPE : public Module, public OffsetLayer, public ArrayOffsetLayer {
 public:
  explicit RoPE(int dims, bool traditional = false, float base = 10000.0f, float scale = 1.0f);
  std::string typeName() const override { return "RoPE"; }

  Array operator()(const Array& x, std::int64_t offset = 0) const override;
  Array operator()(const Array& x, const Array& offsets) const override;

  int dims() const noexcept { return dims_; }
  bool traditional() const noexcept { return traditional_; }
  float base() const noexcept { return base_; }
  float scale() const noexcept { return scale_; }

 private:
  int dims_;
  bool traditional_;
  float base_;
  float scale_;
};

}  // namespace nd::nn
