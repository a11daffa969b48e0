// Low-rank adapter layers: linear layers that take over a base layer's
// arrays (shared, not copied, and frozen) and add trainable low-rank
// matrices "lora_a" [in, rank] and "lora_b" [rank, out], so that
//
//   LoRALinear / QLoRALinear   y = base(x) + scale · (dropout(x) · A) · B
//   DoRALinear / QDoRALinear   the same, rescaled per output row to a
//                              learned magnitude "m" [out]:
//                              y = (x·Wᵀ + scale·(dropout(x)·A)·B)
//                                  · m / ‖W + scale·Bᵀ·Aᵀ‖rows (+ bias)
//
// over a plain Linear base or a QuantizedLinear base (kept quantised; the
// DoRA classes dequantise it for the row norms). A fresh adapter has B zero
// (and m the base's row norms), so it changes nothing until trained. The
// scale is used as given. `fused()` merges the adapter into a plain layer
// of the base's kind (re-quantised with the base's settings); `reverted()`
// gives the base back without the adapter. The switch `setLoRAEnabled`
// takes effect on the next call.
//
// Only bases whose class is exactly Linear or exactly QuantizedLinear can
// carry an adapter; an adapter layer given as base is unwrapped first, so
// adapters never stack. `freeze` on an adapter layer never freezes its own
// adapter matrices (a recursive freeze of an enclosing module does).
//
// Layers hold no locks: one model, one user at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "array/Array.h"
#include "array/nn/Dropout.h"
#include "array/nn/Linear.h"

namespace zizezuderar {

class LoRALayer {
 public:
  virtual ~LoRALayer() = default;
  /// A plain layer whose weights hold the adapter's contribution.
  virtual std::shared_ptr<nd::nn::Linear> fused() const = 0;
  /// The base layer without the adapter.
  virtual std::shared_ptr<nd::nn::Linear> reverted() const = 0;
  virtual bool loraEnabled() const { return true; }
  /// Conformers that keep no switch ignore the write.
  virtual void setLoRAEnabled(bool enabled) { (void)enabled; }
};

/// The dequantised weight [out, in] of a quantised layer, in `dtype` or the
/// dequantisation's default type.
nd::Array dequantizedWeight(const nd::nn::QuantizedLinear& layer, std::optional<nd::Dtype> dtype = std::nullopt);

/// The low-rank branch every adapter class shares, declared on its owner:
/// the dropout child, "lora_a" and "lora_b".
class LowRankBranch {
 public:
  LowRankBranch(nd::nn::Module* owner, int inputDims, int outputDims, int rank, float scale, float dropout);
  /// scale · (dropout(x) · A) · B.
  nd::Array operator()(const nd::Array& x) const;
  /// (scale · Bᵀ) · Aᵀ in `dtype`, shaped [out, in].
  nd::Array delta(nd::Dtype dtype) const;

  float scale;
  bool enabled = true;
  nd::nn::ModuleSlot<nd::nn::Dropout> dropout;
  nd::nn::ParameterSlot loraA;
  nd::nn::ParameterSlot loraB;
};

class LoRALinear final : public nd::nn::Linear, public LoRALayer {
 public:
  LoRALinear(int inputDims, int outputDims, int rank, float scale, float dropout, const nd::nn::Linear& base);

  /// An adapter over `base` (unwrapped first when it is one): a LoRALinear
  /// over an exact Linear, a QLoRALinear over an exact QuantizedLinear, with
  /// the base's training flag; nullptr for any other class.
  static std::shared_ptr<nd::nn::Linear> adapter(const nd::nn::Linear& base, int rank, float scale,
                                                 float dropout = 0.0f);

  std::string typeName() const override { return "LoRALinear"; }
  nd::Array operator()(const nd::Array& x) const override;
  std::shared_ptr<nd::nn::Linear> fused() const override;
  std::shared_ptr<nd::nn::Linear> reverted() const override;
  bool loraEnabled() const override { return branch.enabled; }
  void setLoRAEnabled(bool enabled) override { branch.enabled = enabled; }
  /// Freezes the given (or all own) parameters except the adapter's.
  void freeze(bool recursive = true, const std::optional<std::vector<std::string>>& keys = std::nullopt);
  bool isQuantizable() const override { return false; }

  LowRankBranch branch;
};

class QLoRALinear final : public nd::nn::QuantizedLinear, public LoRALayer {
 public:
  QLoRALinear(int inputDims, int outputDims, int rank, float scale, float dropout,
              const nd::nn::QuantizedLinear& base);

  std::string typeName() const override { return "QLoRALinear"; }
  nd::Array operator()(const nd::Array& x) const override;
  std::shared_ptr<nd::nn::Linear> fused() const override;
  std::shared_ptr<nd::nn::Linear> reverted() const override;
  bool loraEnabled() const override { return branch.enabled; }
  void setLoRAEnabled(bool enabled) override { branch.enabled = enabled; }
  void freeze(bool recursive = true, const std::optional<std::vector<std::string>>& keys = std::nullopt);
  /// The packed base stays frozen; the adapter becomes trainable.
  void unfreeze(bool recursive = true, const std::optional<std::vector<std::string>>& keys = std::nullopt) override;

  LowRankBranch branch;
};

class DoRALinear final : public nd::nn::Linear, public LoRALayer {
 public:
  DoRALinear(const nd::nn::Linear& base, int rank, float scale, float dropout = 0.0f);

  /// A DoRALinear over an exact Linear, a QDoRALinear over an exact
  /// QuantizedLinear (adapters unwrapped first), with the base's training
  /// flag; nullptr for any other class.
  static std::shared_ptr<nd::nn::Linear> from(const nd::nn::Linear& base, int rank, float scale,
                                              float dropout = 0.0f);

  std::string typeName() const override { return "DoRALinear"; }
  nd::Array operator()(const nd::Array& x) const override;
  std::shared_ptr<nd::nn::Linear> fused() const override;
  std::shared_ptr<nd::nn::Linear> reverted() const override;
  bool loraEnabled() const override { return branch.enabled; }
  void setLoRAEnabled(bool enabled) override { branch.enabled = enabled; }
  void freeze(bool recursive = true, const std::optional<std::vector<std::string>>& keys = std::nullopt);
  bool isQuantizable() const override { return false; }

  LowRankBranch branch;
  nd::nn::ParameterSlot magnitude;
};

class QDoRALinear final : public nd::nn::QuantizedLinear, public LoRALayer {
 public:
  QDoRALinear(const nd::nn::QuantizedLinear& base, int rank, float scale, float dropout = 0.0f);

  std::string typeName() const override { return "QDoRALinear"; }
  nd::Array operator()(const nd::Array& x) const override;
  std::shared_ptr<nd::nn::Linear> fused() const override;
  std::shared_ptr<nd::nn::Linear> reverted() const override;
  bool loraEnabled() const override { return branch.enabled; }
  void setLoRAEnabled(bool enabled) override { branch.enabled = enabled; }
  void freeze(bool recursive = true, const std::optional<std::vector<std::string>>& keys = std::nullopt);
  void unfreeze(bool recursive = true, const std::optional<std::vector<std::string>>& keys = std::nullopt) override;

  LowRankBranch branch;
  nd::nn::ParameterSlot magnitude;
};

/// Switches every adapter layer of the tree (the module included).
void setLoRAEnabled(nd::nn::Module& module, bool enabled);

}  // namespace zizezuderar
