// The `probe` command group of KyrServer.
#pragma once

#include "server/probe/commands/AnalysisCommand.h"
#include "server/probe/commands/ChatCommand.h"
#include "server/probe/commands/CompareCommand.h"
#include "server/probe/commands/ProvidersCommand.h"
#include "server/probe/commands/TraceCommand.h"
#include "server/probe/commands/WarmCommand.h"

namespace CLI {
class App;
}

namespace server::probe {

// A developer client of Quib's HTTP API: chat, compare, providers, warm,
// trace and analysis. The group runs nothing itself; invoked alone it shows
// its help. Each subcommand connects first (Connection) and writes its
// reports to standard output.
class QuibProbe {
 public:
  static constexpr const char* commandName = "probe";
  static constexpr const char* abstract = "Probe Quib's chat wire and OrlanzaHarness's on-device injection.";

  // Adds the group and its subcommands to `root`. Each subcommand runs from
  // its parse callback, so its failures leave the parser's parse call.
  void configure(CLI::App& root);

 private:
  ChatCommand chat_;
  CompareCommand compare_;
  ProvidersCommand providers_;
  WarmCommand warm_;
  TraceCommand trace_;
  AnalysisCommand analysis_;
};

}  // namespace server::probe
