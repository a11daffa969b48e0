// Compiled decode segments: groups of decoder layers traced once and replayed
// as one call per decoding step.
//
//   CompiledTrace<Owner>         one lazily compiled function over a list
//                                of arrays, bound to the owner (a model,
//                                block or layer; compared by identity, not
//                                retained) it was first called with; the
//                                owner's module arrays are its implicit
//                                inputs
//   CompiledDecodeSegment        the plan of hybrid models: everything
//                                between two full-attention cores (the
//                                earlier layer's post-attention part, the
//                                linear layers between, the later layer's
//                                pre-attention part) is one segment
//   CompiledDecodeSegmentCache   one trace per segment, compiled on first use
//
// Traces and caches may be used from several threads: each trace compiles at
// most once under its own lock and runs outside it. Misuse (calling a bound
// trace with another owner, a segment index out of range, an empty cache, a
// single-array call whose body returns nothing) stops the process.
// invalidateCompiledTraces drops every trace of a module tree whose modules
// list theirs through CompiledTracesHolding; operations that replace layers
// call it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/ProgrammingError.h"
#include "array/Array.h"
#include "array/Backend.h"
#include "array/nn/Module.h"

namespace zizezuderar {

struct CompiledDecodeSegment {
  std::optional<std::int64_t> attentionPostLayer;
  std::vector<std::int64_t> linearLayers;
  std::optional<std::int64_t> attentionPreLayer;

  /// One flag per decoder layer, true for a linear-attention layer: k
  /// full-attention layers give k + 1 segments.
  static std::vector<CompiledDecodeSegment> schedule(const std::vector<bool>& linearLayers);

  /// Index of the first state array among the inputs (after the hidden
  /// state and, when the segment opens with a post-attention part, its two
  /// arrays); two state arrays per linear layer follow.
  std::int64_t stateInputOffset() const { return attentionPostLayer ? 3 : 1; }
  /// Index of the closing pre-attention part's first output (after the
  /// hidden state and two states per linear layer).
  std::int64_t attentionOutputOffset() const { return 2 * static_cast<std::int64_t>(linearLayers.size()) + 1; }
  std::vector<std::int64_t> layerIndices() const;

  bool operator==(const CompiledDecodeSegment&) const = default;
};

class CompiledTraceInvalidating {
 public:
  virtual ~CompiledTraceInvalidating() = default;
  virtual void invalidate() = 0;
};

/// Implemented by modules that hold compiled traces.
class CompiledTracesHolding {
 public:
  virtual ~CompiledTracesHolding() = default;
  virtual std::vector<CompiledTraceInvalidating*> compiledTraces() = 0;
};

template <class Owner>
class CompiledTrace final : public CompiledTraceInvalidating {
 public:
  using Arrays = std::vector<nd::Array>;
  using State = std::function<std::vector<std::shared_ptr<nd::nn::Module>>(const Owner&)>;
  using Body = std::function<Arrays(const Owner&, const Arrays&)>;

  CompiledTrace(State state, Body body) : state_(std::move(state)), body_(std::move(body)) {}

  Arrays operator()(const Owner& owner, const Arrays& inputs) {
    std::function<Arrays(const Arrays&)> function;
    {
      std::lock_guard guard(lock_);
      if (function_) {
        if (tracedOwner_ != &owner) stopOnProgrammingError("A compiled trace was called with another owner.");
      } else {
        // The module arrays are the traced function's implicit inputs: the
        // function holds them for its lifetime and reads their current
        // contents at every call.
        Arrays implicitInputs;
        for (const auto& module : state_(owner)) {
          for (const nd::Array& array : module->innerState()) implicitInputs.push_back(array);
        }
        const Owner* bound = &owner;
        function_ = nd::compile(std::function<Arrays(const Arrays&)>(
            [body = body_, bound, implicitInputs](const Arrays& explicitInputs) {
              return body(*bound, explicitInputs);
            }));
        tracedOwner_ = &owner;
      }
      function = function_;
    }
    return function(inputs);
  }

  nd::Array operator()(const Owner& owner, const nd::Array& input) {
    const Arrays outputs = (*this)(owner, Arrays{input});
    if (outputs.empty()) stopOnProgrammingError("A compiled trace returned no arrays for a single-array call.");
    return outputs.front();
  }

  bool isCompiled() const {
    std::lock_guard guard(lock_);
    return static_cast<bool>(function_);
  }

  void invalidate() override {
    std::lock_guard guard(lock_);
    function_ = nullptr;
    tracedOwner_ = nullptr;
  }

 private:
  State state_;
  Body body_;
  mutable std::mutex lock_;
  std::function<Arrays(const Arrays&)> function_;
  const Owner* tracedOwner_ = nullptr;
};

template <class Owner>
class CompiledDecodeSegmentCache final : public CompiledTraceInvalidating {
 public:
  using Arrays = std::vector<nd::Array>;
  using State = std::function<std::vector<std::shared_ptr<nd::nn::Module>>(const Owner&, std::int64_t)>;
  using Body = std::function<Arrays(const Owner&, std::int64_t, const Arrays&)>;

  CompiledDecodeSegmentCache(std::int64_t count, State state, Body body) {
    if (count < 1) stopOnProgrammingError("A compiled segment cache needs at least one segment.");
    for (std::int64_t index = 0; index < count; ++index) {
      traces_.push_back(std::make_unique<CompiledTrace<Owner>>(
          [state, index](const Owner& owner) { return state(owner, index); },
          [body, index](const Owner& owner, const Arrays& inputs) { return body(owner, index, inputs); }));
    }
  }

  Arrays operator()(const Owner& owner, std::int64_t index, const Arrays& inputs) {
    if (index < 0 || index >= static_cast<std::int64_t>(traces_.size())) {
      stopOnProgrammingError("Compiled segment index " + std::to_string(index) + " is out of range.");
    }
    return (*traces_[static_cast<std::size_t>(index)])(owner, inputs);
  }

  std::int64_t compiledCount() const {
    std::int64_t count = 0;
    for (const auto& trace : traces_) count += trace->isCompiled() ? 1 : 0;
    return count;
  }

  void invalidate() override {
    for (auto& trace : traces_) trace->invalidate();
  }

 private:
  std::vector<std::unique_ptr<CompiledTrace<Owner>>> traces_;
};

/// Drops every compiled trace held by the module or any module below it.
void invalidateCompiledTraces(nd::nn::Module& module);

}  // namespace zizezuderar
