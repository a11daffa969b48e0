// A stand-in request dispatcher for the node client's tests: answers with
// whatever the test's function returns and records what it was handed.
// Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "Tunk/registration/SessionRequestHandling.h"

namespace tunk::testing {

class ScriptedDispatcher final : public registration::SessionRequestHandling {
 public:
  using Answer = std::function<std::optional<lattix::v1::LattixSessionMessage>(const lattix::v1::LattixSessionMessage&)>;

  explicit ScriptedDispatcher(Answer answer) : answer_(std::move(answer)) {}

  std::optional<lattix::v1::LattixSessionMessage> handle(const lattix::v1::LattixSessionMessage& request) override;

  std::vector<lattix::v1::LattixSessionMessage> handled() const;

  // An answer of the expected kind carrying the request's correlation id.
  static std::optional<lattix::v1::LattixSessionMessage> echo(const lattix::v1::LattixSessionMessage& request);

 private:
  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<lattix::v1::LattixSessionMessage> handled_;
};

}  // namespace tunk::testing
