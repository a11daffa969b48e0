// An on-device runner for tests: records every generation it is asked for
// and answers with scripted events, optionally failing at the end, or
// waiting until it is told to stop. Safe from any thread.
#pragma once

#include "Quib/providers/LocalInference.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quib::testing {

class ScriptedLocalInference : public LocalInference {
 public:
  // The events every generation hands on, in order.
  std::vector<Event> events;
  // When set, generations fail with std::runtime_error(failure) after the
  // events.
  std::optional<std::string> failure;
  // When true, generations wait for their stop request after the events.
  bool waitForStop = false;

  static Event text(std::string piece);
  static Event toolCall(std::string name, std::string arguments);
  static Event orlanza(LocalOrlanzaDiagnostics diagnostics);

  void stream(const Generation& generation, const std::function<void(const Event&)>& onEvent,
              std::stop_token stop) override;

  std::vector<Generation> generations() const;
  // Whether a generation saw its stop request.
  bool stopped() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Generation> generations_;
  bool stopped_ = false;
};

}  // namespace quib::testing
