#include "server/probe/commands/CompareCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <vector>

#include "platform/unicode/Graphemes.h"
#include "platform/unicode/Normalization.h"
#include "server/probe/Render.h"
#include "server/probe/TraceFetch.h"

namespace server::probe {
namespace {

constexpr std::size_t kTableRows = 40;
constexpr std::size_t kTokenCellWidth = 22;
constexpr std::size_t kSideCellWidth = 27;

// How many leading user-perceived characters the texts share, characters
// compared by canonical equivalence.
std::size_t sharedPrefix(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::size_t shared = 0;
  while (shared < a.size() && shared < b.size() && platform::unicode::canonicallyEqual(a[shared], b[shared])) {
    ++shared;
  }
  return shared;
}

std::string sideCell(const Trace::Step& step) {
  return Render::fit(Render::tok(step.sampledText), kTokenCellWidth) + " " + Render::f(step.entropyPost, 2);
}

std::optional<Trace> traceOf(const TurnResult& result, const Connection::Session& session) {
  if (!result.orlanza || !result.orlanza->trace) return std::nullopt;
  try {
    return fetchTrace(session.http, result.orlanza->trace->traceId);
  } catch (const std::exception&) {
    return std::nullopt;  // a missing trace only leaves the step comparison out
  }
}

}  // namespace

void CompareCommand::configure(CLI::App& group) {
  CLI::App* command = group.add_subcommand(
      "compare",
      "Send one message twice \u2014 OrlanzaHarness off, then on \u2014 with the same seed, and compare the decodes.");
  connection.addOptions(*command);
  turn.addOptions(*command);
  command->add_option("message", message, "The user's message.")->required();
  command->callback([this] { run(); });
}

void CompareCommand::run() {
  const Connection::Session session = connection.connect();
  const std::uint64_t seed = turn.seed.value_or(1);
  const std::string steeredMode = turn.mode && *turn.mode != "off" ? *turn.mode : "lexical";
  const std::vector<TurnOptions::Message> messages{{{"role", "user"}, {"content", message}}};
  const auto orlanzaOptions = [&](const std::string& mode) {
    return nlohmann::ordered_json{{"mode", mode}, {"trace", "summary"}, {"seed", seed}, {"record", false}};
  };

  Render::rule(std::cout, "baseline (orlanza off, seed " + std::to_string(seed) + ")");
  const std::string baselineBody = turn.body(messages, session.ownerId, orlanzaOptions("off"), true);
  const TurnResult baseline = runTurn(session, baselineBody, true, std::cout);

  Render::rule(std::cout, "with orlanza (" + steeredMode + ", seed " + std::to_string(seed) + ")");
  const std::string injectedBody = turn.body(messages, session.ownerId, orlanzaOptions(steeredMode), true);
  const TurnResult injected = runTurn(session, injectedBody, true, std::cout);

  compare(baseline, injected, session);
}

void CompareCommand::compare(const TurnResult& baseline, const TurnResult& injected,
                             const Connection::Session& session) {
  Render::rule(std::cout, "comparison");
  const auto baselineCharacters = platform::unicode::graphemes(baseline.text);
  const auto injectedCharacters = platform::unicode::graphemes(injected.text);
  if (platform::unicode::canonicallyEqual(baseline.text, injected.text)) {
    std::cout << "identical output (" << baselineCharacters.size()
              << " characters) \u2014 nothing to steer yet, or the bias never won a step\n";
  } else {
    std::cout << "outputs share their first " << sharedPrefix(baselineCharacters, injectedCharacters) << " of "
              << std::max(baselineCharacters.size(), injectedCharacters.size()) << " characters\n";
  }
  if (injected.orlanza) Render::orlanza(std::cout, *injected.orlanza);

  const auto b = traceOf(baseline, session);
  const auto i = traceOf(injected, session);
  if (!b || !i) return;

  const float entropyShift = i->summary.meanEntropyPost - b->summary.meanEntropyPost;
  std::cout << "mean entropy per step: baseline " << Render::f(b->summary.meanEntropyPost, 3) << " vs injected "
            << Render::f(i->summary.meanEntropyPost, 3) << " (\u0394H " << Render::signedFixed(entropyShift, 3)
            << ")\n";
  const float divergencePercent = i->summary.divergenceRate * 100.0f;
  std::cout << "injected decode: divergence " << Render::f(divergencePercent, 1) << "% of steps, first at "
            << (i->summary.firstDivergenceStep ? std::to_string(*i->summary.firstDivergenceStep) : "\u2013")
            << ", gain \u03A3 " << Render::signedFixed(i->summary.totalGain, 3) << " nats\n";
  std::cout << "  step  baseline token          H      | injected token          H\n";

  const std::size_t nb = b->steps.size();
  const std::size_t ni = i->steps.size();
  const std::size_t rows = std::min(std::max(nb, ni), kTableRows);
  for (std::size_t x = 0; x < rows; ++x) {
    const std::string left = x < nb ? sideCell(b->steps[x]) : std::string(kSideCellWidth, ' ');
    const std::string right = x < ni ? sideCell(i->steps[x]) : std::string();
    const bool differs = x < nb && x < ni && b->steps[x].sampled != i->steps[x].sampled;
    std::cout << "  " << Render::fit(std::to_string(x), 4) << " " << left << " " << (differs ? "\u2260" : " ")
              << "| " << right << '\n';
  }
}

}  // namespace server::probe
