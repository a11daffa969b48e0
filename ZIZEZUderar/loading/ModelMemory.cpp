#include "ZIZEZUderar/loading/ModelMemory.h"

#include <algorithm>

#include "ZIZEZUderar/loading/ComponentPreparation.h"
#include "array/Memory.h"

namespace zizezuderar {

std::int64_t ModelMemory::total() const noexcept {
  std::int64_t sum = model;
  for (const Component& component : components) sum += component.bytes;
  return sum;
}

ModelMemory modelMemory(const BaseLanguageModel& model) {
  std::vector<nd::Array> arrays = model.innerState();
  ModelMemory report;
  report.model = static_cast<std::int64_t>(nd::memory::bufferSize(arrays));
  const auto* provider = dynamic_cast<const ModelComponentsProviding*>(&model);
  if (!provider) return report;
  auto handles = provider->onDemandComponents();
  std::stable_sort(handles.begin(), handles.end(), [](const auto& a, const auto& b) {
    return a->component().name() < b->component().name();
  });
  std::int64_t running = report.model;
  for (const auto& handle : handles) {
    const auto tensors = handle->loadedTensors();
    if (!tensors) continue;
    arrays.insert(arrays.end(), tensors->begin(), tensors->end());
    const auto size = static_cast<std::int64_t>(nd::memory::bufferSize(arrays));
    const std::int64_t increment = size - running;
    running = size;
    if (!report.components.empty() && report.components.back().kind == handle->component()) {
      report.components.back().bytes += increment;
    } else {
      report.components.push_back({handle->component(), increment});
    }
  }
  return report;
}

}  // namespace zizezuderar
