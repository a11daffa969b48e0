#include "server/probe/commands/AnalysisCommand.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/json/Json.h"
#include "server/probe/Render.h"
#include "server/probe/records/Decoding.h"

namespace server::probe {
namespace {

// The reply re-written indented, one member or element per line, with the
// members of every object sorted by key.
std::string rawReport(const std::string& body) {
  const nlohmann::json document = platform::json::parse(body);
  if (!document.is_object() && !document.is_array()) {
    throw platform::json::DecodeError::dataCorrupted("", "The top-level value is neither an object nor an array.");
  }
  return document.dump(2);
}

}  // namespace

void AnalysisCommand::configure(CLI::App& group) {
  CLI::App* command = group.add_subcommand(
      "analysis", "Grounding over time for your account: does steering reduce drift, which documents are cited.");
  connection.addOptions(*command);
  command->add_flag("--json", json, "Print the raw JSON.");
  command->callback([this] { run(); });
}

void AnalysisCommand::run() {
  const Connection::Session session = connection.connect();
  const std::string body = session.http.data("v1/providers/local/orlanza/analysis", "GET");
  if (!json) {
    std::optional<GroundingReportPayload> report;
    try {
      report = decodeGroundingReport(body);
    } catch (const std::exception&) {
      // A reply of another shape (a newer Quib) is still shown, as JSON.
    }
    if (report) {
      Render::report(std::cout, *report);
      return;
    }
  }
  std::cout << rawReport(body) << '\n';
}

}  // namespace server::probe
