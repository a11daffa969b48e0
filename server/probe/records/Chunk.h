// What one streamed chat event carries: a chunk of the answer or an error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/probe/records/OrlanzaDiagnostics.h"

namespace server::probe {

// One chat-completions stream chunk, reduced to what the probe uses.
struct Chunk {
  struct Choice {
    struct Delta {
      std::optional<std::string> content;
    };
    std::optional<Delta> delta;
  };

  // Absent "choices" reads as an empty list.
  std::vector<Choice> choices;
  std::optional<OrlanzaDiagnostics> orlanza;
  std::optional<bool> autoMemory;
};

// An error frame: {"error": {"message": ...}}.
struct StreamFailure {
  struct Detail {
    std::optional<std::string> message;
  };
  Detail error;
};

}  // namespace server::probe
