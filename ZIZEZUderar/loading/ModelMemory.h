// How much memory a loaded model's arrays occupy: the model's own arrays,
// and what each loaded on-demand component adds (by component name, in
// ascending order of the name). Bytes are those of distinct buffers, so a
// buffer shared between the model and a component, or between components,
// counts once, for its first holder (the model, then components by name).
//
// `modelMemory` reads the model without a lock of its own: run it where the
// model is not being changed (the model container runs it under its lock).
// Each component's state is read under that component's own lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ZIZEZUderar/loading/ModelComponent.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar {

struct ModelMemory {
  struct Component {
    ModelComponent kind;
    std::int64_t bytes = 0;
    bool operator==(const Component&) const = default;
  };

  std::int64_t model = 0;
  std::vector<Component> components;

  std::int64_t total() const noexcept;
  bool operator==(const ModelMemory&) const = default;
};

ModelMemory modelMemory(const BaseLanguageModel& model);

}  // namespace zizezuderar
