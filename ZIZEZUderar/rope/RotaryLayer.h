// A rotary layer as an attention layer holds it: a shared handle to any
// module that can be called with one start position for the whole batch
// (OffsetLayer) and with one per sequence (ArrayOffsetLayer), such as the
// array layer's plain RoPE or a variant of RoPEVariants.h.
//
// Copying the handle shares the layer. Layers are immutable once built, so a
// handle may be called from any number of threads.
#pragma once

#include "array/nn/Module.h"
#include "array/nn/RoPE.h"

#include <concepts>
#include <cstdint>
#include <memory>

namespace zizezuderar {

template <class Layer>
concept RotaryModule = std::derived_from<Layer, nd::nn::Module> && std::derived_from<Layer, nd::nn::OffsetLayer> &&
    std::derived_from<Layer, nd::nn::ArrayOffsetLayer>;

class RotaryLayer final : public nd::nn::OffsetLayer, public nd::nn::ArrayOffsetLayer {
 public:
  // REQUIRES: layer is not null.
  template <RotaryModule Layer>
  explicit RotaryLayer(std::shared_ptr<Layer> layer)
      : module_(layer), offsetLayer_(layer.get()), arrayOffsetLayer_(layer.get()) {}

  nd::Array operator()(const nd::Array& x, std::int64_t offset) const override { return (*offsetLayer_)(x, offset); }
  nd::Array operator()(const nd::Array& x, const nd::Array& offsets) const override {
    return (*arrayOffsetLayer_)(x, offsets);
  }

  // The layer as a module of the model's tree (it has no parameters).
  const std::shared_ptr<nd::nn::Module>& module() const noexcept { return module_; }
  // The layer as its own class, or null when it is of another class.
  template <class Layer>
  std::shared_ptr<Layer> as() const {
    return std::dynamic_pointer_cast<Layer>(module_);
  }

 private:
  std::shared_ptr<nd::nn::Module> module_;
  const nd::nn::OffsetLayer* offsetLayer_;
  const nd::nn::ArrayOffsetLayer* arrayOffsetLayer_;
};

}  // namespace zizezuderar
