// What became of steering instructions queued for a running response:
// applied (put into the conversation before the next generation step) or
// failed with a SteeringError, whose fixed descriptions also explain the
// refusals of queueing itself. Plain values; any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/ids/Uuid.h"

namespace zizezuderar {

class SteeringError : public std::runtime_error {
 public:
  enum class Kind {
    emptyInstruction,
    queueFull,
    noActiveResponse,
    responseEnded,
    notSteerable,
    emptyResponse,
    toolResultsRequired
  };
  explicit SteeringError(Kind kind);
  Kind kind() const noexcept { return kind_; }
  bool operator==(const SteeringError& other) const noexcept { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

struct SteeringFailure {
  std::vector<platform::ids::Uuid> ids;
  /// The instruction texts, in the order of `ids`.
  std::vector<std::string> instructions;
  SteeringError::Kind reason;
  bool operator==(const SteeringFailure&) const = default;
};

class SteeringEvent {
 public:
  static SteeringEvent applied(std::vector<platform::ids::Uuid> ids) { return SteeringEvent(std::move(ids)); }
  static SteeringEvent failed(SteeringFailure failure) { return SteeringEvent(std::move(failure)); }

  /// The ids put into the conversation; nothing for a failure.
  const std::vector<platform::ids::Uuid>* appliedIds() const noexcept {
    return std::get_if<std::vector<platform::ids::Uuid>>(&value_);
  }
  const SteeringFailure* failure() const noexcept { return std::get_if<SteeringFailure>(&value_); }
  bool operator==(const SteeringEvent&) const = default;

 private:
  explicit SteeringEvent(std::variant<std::vector<platform::ids::Uuid>, SteeringFailure> value)
      : value_(std::move(value)) {}
  std::variant<std::vector<platform::ids::Uuid>, SteeringFailure> value_;
};

}  // namespace zizezuderar
