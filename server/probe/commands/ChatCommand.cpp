#include "server/probe/commands/ChatCommand.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <thread>

#include "server/probe/Render.h"
#include "server/probe/TraceFetch.h"

namespace server::probe {
namespace {

void waitSeconds(double seconds) {
  if (!(seconds > 0)) return;  // zero, negative and NaN: no wait
  const long double nanoseconds = static_cast<long double>(seconds) * 1e9L;
  const auto capped = nanoseconds >= static_cast<long double>(std::numeric_limits<std::int64_t>::max())
                          ? std::numeric_limits<std::int64_t>::max()
                          : static_cast<std::int64_t>(nanoseconds);
  std::this_thread::sleep_for(std::chrono::nanoseconds(capped));
}

std::size_t stepCount(std::int64_t steps) { return steps < 0 ? 0 : static_cast<std::size_t>(steps); }

}  // namespace

void ChatCommand::configure(CLI::App& group) {
  CLI::App* command = group.add_subcommand(
      "chat",
      "Stream a chat turn and any follow-ups in the same conversation; each on-device turn reports "
      "OrlanzaHarness's grounding.");
  connection.addOptions(*command);
  turn.addOptions(*command);
  command->add_option("message", message, "The user's message.")->required();
  command->add_option("--then", then, "A follow-up sent after the reply, with the conversation so far (repeatable).")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command->add_option("--pause", pause, "Seconds to wait before each follow-up.");
  command->add_option("--steps", steps, "Trace steps to print when a trace was requested.");
  command->callback([this] { run(); });
}

void ChatCommand::run() {
  const Connection::Session session = connection.connect();
  std::vector<std::string> texts{message};
  texts.insert(texts.end(), then.begin(), then.end());

  std::vector<TurnOptions::Message> conversation;
  int turnsWithErrors = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) waitSeconds(pause);
    conversation.push_back({{"role", "user"}, {"content", texts[i]}});
    Render::rule(std::cout, "you");
    std::cout << texts[i] << '\n';
    std::string label = turn.provider;
    if (turn.model) label += " \u00B7 " + *turn.model;
    label += "  (" + std::to_string(conversation.size()) + " messages)";
    Render::rule(std::cout, label);

    const std::string body = turn.body(conversation, session.ownerId, turn.orlanzaOptions(), true);
    const TurnResult result = runTurn(session, body, true, std::cout);
    if (result.errorFrames > 0) ++turnsWithErrors;
    report(result, session);
    conversation.push_back({{"role", "assistant"}, {"content", result.text}});
  }
  std::cout << std::flush;
  if (turnsWithErrors > 0) {
    throw std::runtime_error("Quib reported a stream error in " + std::to_string(turnsWithErrors) + " of " +
                             std::to_string(texts.size()) + (texts.size() == 1 ? " turn" : " turns"));
  }
}

void ChatCommand::report(const TurnResult& result, const Connection::Session& session) {
  std::cout << '\n'
            << "(ttft " << (result.ttft ? Render::fixed(*result.ttft, 2) + " s" : std::string("\u2013")) << ", total "
            << Render::fixed(result.total, 2) << " s)\n";
  if (!result.orlanza) {
    if (turn.provider == "local") std::cout << "(no orlanza object: the turn did not reach OrlanzaHarness)\n";
    return;
  }
  const OrlanzaDiagnostics& diagnostics = *result.orlanza;
  Render::orlanza(std::cout, diagnostics);
  if (turn.trace != "summary" && turn.trace != "full") return;

  std::optional<std::string> traceId;
  if (diagnostics.trace) {
    traceId = diagnostics.trace->traceId;
  } else if (diagnostics.grounding && diagnostics.grounding->measured) {
    traceId = diagnostics.turnId;
  }
  if (!traceId) return;

  const Trace trace = fetchTrace(session.http, *traceId);
  if (trace.level != "off") Render::trace(std::cout, trace, stepCount(steps));
  if (trace.grounding) Render::grounding(std::cout, *trace.grounding, stepCount(steps));
}

}  // namespace server::probe
