#include "server/probe/commands/ProvidersCommand.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "server/probe/Render.h"
#include "server/probe/records/Decoding.h"

namespace server::probe {
namespace {

// A 64-bit value narrowed to float and written with `digits` decimals.
std::string narrowed(std::optional<double> value, int digits) {
  return Render::f(static_cast<float>(value.value_or(0)), digits);
}

void printRow(const ProvidersPayload::Row& row, const std::string& defaultId) {
  std::string line = row.id == defaultId ? "*" : " ";
  line += " " + Render::fit(row.id, 8) + " " + Render::fit(row.state, 9) + " ";
  line += row.available ? "available" : "unavailable";
  line += "  " + row.model;
  if (row.progress) line += "  " + Render::fixed(*row.progress * 100, 0) + "%";
  std::cout << line << '\n';
  if (row.reason) std::cout << "    " << *row.reason << '\n';
  if (!row.orlanza) return;
  const auto& s = *row.orlanza;
  const std::int64_t measured = s.turnsMeasured ? *s.turnsMeasured : s.labelled.value_or(0);
  std::cout << "    orlanza: " << s.observations.value_or(0) << " turns observed, " << measured
            << " measured, reliability " << narrowed(s.reliability, 2) << ", trained "
            << s.trainedAt.value_or("never") << ", last |bias| " << narrowed(s.lastBiasMagnitude, 2) << '\n';
  if (s.groundingMean) {
    std::cout << "    grounding " << narrowed(s.groundingMean, 2) << ", drift " << narrowed(s.driftMean, 2)
              << " nats, hallucination risk " << narrowed(s.hallucinationRiskMean, 3) << '\n';
  }
  if (s.store) std::cout << "    store: " << *s.store << '\n';
}

}  // namespace

void ProvidersCommand::configure(CLI::App& group) {
  CLI::App* command =
      group.add_subcommand("providers", "Show GET /v1/providers, with OrlanzaHarness's status on the local row.");
  connection.addOptions(*command);
  command->callback([this] { run(); });
}

void ProvidersCommand::run() {
  const Connection::Session session = connection.connect();
  const ProvidersPayload payload = decodeProviders(session.http.data("v1/providers", "GET"));
  for (const auto& row : payload.providers) printRow(row, payload.defaultId);
}

}  // namespace server::probe
