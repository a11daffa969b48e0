// The on-device runner as the provider router uses it: one generation at a
// time from a conversation, handing its events (text pieces, tool calls,
// steering diagnostics) to the caller as they are produced.
//
// The runner itself is built elsewhere; the router is given one, or none in
// a build without an on-device backend.
#pragma once

#include "Quib/providers/ChatWire.h"
#include "Quib/providers/RetrievedPartition.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quib {

// The steering diagnostics of an on-device turn: a JSON object the router
// passes on as it is.
using LocalOrlanzaDiagnostics = nlohmann::json;

// The on-device context of a chat turn; the router only passes it on.
struct LocalTurnContext {
  std::string ownerId;
};

struct LocalSampling {
  std::int64_t maxTokens = 0;
  float temperature = 0;
  float topP = 1;
  float repetitionPenalty = 1;
  std::int64_t repetitionContextSize = 20;
  std::optional<std::int64_t> kvBits;
  std::int64_t kvGroupSize = 64;
  std::int64_t quantizedKVStart = 0;
  std::optional<std::uint64_t> seed;
};

class LocalInference {
 public:
  struct Event {
    enum class Kind { text, toolCall, orlanza };
    Kind kind = Kind::text;
    std::string text;           // text: the piece; toolCall: the tool's name
    std::string toolArguments;  // toolCall: the arguments as JSON text
    LocalOrlanzaDiagnostics orlanza;
  };

  struct Generation {
    std::optional<std::string> system;
    std::vector<Requests::Chat::Get::Message> messages;
    std::optional<std::vector<Requests::Chat::Get::Tool>> tools;
    std::string modelID;
    LocalSampling sampling;
    std::vector<RetrievedPartition> retrieved;
    std::optional<LocalTurnContext> turn;
  };

  virtual ~LocalInference() = default;

  // Runs `generation`, calling `onEvent` with each event in order on the
  // calling thread. Returns when the generation ends, or soon after `stop`
  // is requested; throws the generation's failure.
  virtual void stream(const Generation& generation, const std::function<void(const Event&)>& onEvent,
                      std::stop_token stop) = 0;
};

}  // namespace quib
