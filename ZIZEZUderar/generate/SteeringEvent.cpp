#include "ZIZEZUderar/generate/SteeringEvent.h"

namespace zizezuderar {
namespace {

const char* describe(SteeringError::Kind kind) {
  switch (kind) {
    case SteeringError::Kind::emptyInstruction:
      return "A steering instruction must contain text.";
    case SteeringError::Kind::queueFull:
      return "The pending steering queue is full.";
    case SteeringError::Kind::noActiveResponse:
      return "This session has no response accepting steering.";
    case SteeringError::Kind::responseEnded:
      return "The response ended before this instruction was applied.";
    case SteeringError::Kind::notSteerable:
      return "Steering requires a structured conversation history.";
    case SteeringError::Kind::emptyResponse:
      return "The model produced no assistant output to continue from.";
    case SteeringError::Kind::toolResultsRequired:
      return "Configure toolDispatch to continue tool calls within this response.";
  }
  return "";
}

}  // namespace

SteeringError::SteeringError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

}  // namespace zizezuderar
