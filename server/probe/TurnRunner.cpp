#include "server/probe/TurnRunner.h"

#include <chrono>

#include "server/probe/records/Decoding.h"

namespace server::probe {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::optional<StreamFailure> readStreamFailure(const std::string& payload) {
  try {
    return decodeStreamFailure(payload);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Chunk> readChunk(const std::string& payload) {
  try {
    return decodeChunk(payload);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

TurnResult runTurn(const Connection::Session& session, const std::string& body, bool echo, std::ostream& out) {
  const auto start = Clock::now();
  TurnResult result;
  EventStream events = session.http.events("v1/chat/completions", body);
  while (auto payload = events.next()) {
    if (const auto failure = readStreamFailure(*payload)) {
      ++result.errorFrames;
      out << "\n[stream error] " << failure->error.message.value_or("generation failed") << '\n';
      continue;
    }
    auto chunk = readChunk(*payload);
    if (!chunk) continue;
    if (chunk->orlanza) result.orlanza = std::move(chunk->orlanza);
    for (const auto& choice : chunk->choices) {
      if (!choice.delta || !choice.delta->content || choice.delta->content->empty()) continue;
      const std::string& content = *choice.delta->content;
      if (!result.ttft) result.ttft = secondsSince(start);
      result.text += content;
      if (echo) out << content << std::flush;
    }
  }
  if (echo) out << '\n';
  result.total = secondsSince(start);
  return result;
}

}  // namespace server::probe
