#include "Quib/testing/ScriptedLocalInference.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace quib::testing {

LocalInference::Event ScriptedLocalInference::text(std::string piece) {
  return {Event::Kind::text, std::move(piece), "", nullptr};
}

LocalInference::Event ScriptedLocalInference::toolCall(std::string name, std::string arguments) {
  return {Event::Kind::toolCall, std::move(name), std::move(arguments), nullptr};
}

LocalInference::Event ScriptedLocalInference::orlanza(LocalOrlanzaDiagnostics diagnostics) {
  return {Event::Kind::orlanza, "", "", std::move(diagnostics)};
}

void ScriptedLocalInference::stream(const Generation& generation, const std::function<void(const Event&)>& onEvent,
                                    std::stop_token stop) {
  {
    std::lock_guard lock(mutex_);
    generations_.push_back(generation);
  }
  for (const auto& event : events) onEvent(event);
  if (waitForStop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(mutex_);
    stopped_ = true;
    return;
  }
  if (failure) throw std::runtime_error(*failure);
}

std::vector<LocalInference::Generation> ScriptedLocalInference::generations() const {
  std::lock_guard lock(mutex_);
  return generations_;
}

bool ScriptedLocalInference::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace quib::testing
