#include "Quib/command/QuibServer.h"

#include "Kyr/home/EnvFile.h"
#include "Kyr/home/KyrEnvironmentFile.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/records/KyrLaneRegistry.h"
#include "Kyr/records/KyrLanes.h"
#include "Kyr/trust/StackIdentity.h"
#include "Kyr/trust/StackMode.h"
#include "Lattix/logging/ServiceLogging.h"
#include "Quib/command/DotEnvFile.h"
#include "Quib/core/FilePersistence.h"
#include "Quib/core/QuibCore.h"
#include "Quib/local/LocalModelStore.h"
#include "Quib/local/LocalRunner.h"
#include "Quib/memory/LattixFanout.h"
#include "Quib/memory/RecapLedger.h"
#include "Quib/providers/ModelConfig.h"
#include "Quib/providers/ModelProvider.h"
#include "Quib/routes/QuibRequestContext.h"
#include "Quib/routes/RouteTable.h"
#include "Quib/routes/StackSecretGate.h"
#include "Quib/turns/ChatTurn.h"
#include "Quib/turns/Personalities.h"
#include "Tunk/logging/BackendTunkLogger.h"
#include "Tunk/registration/TunkMothershipServer.h"
#include "Tunk/security/StackSecretServerInterceptor.h"
#include "Tunk/session/LattixQueryClient.h"
#include "Tunk/session/LattixSessionManager.h"
#include "hub/HubClient.h"
#include "http/server/Server.h"

#include <CLI/CLI.hpp>
#include <spdlog/logger.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <numeric>

namespace quib {
namespace {

// How long HTTP clients have for a request's head and body, and how long a
// kept-alive connection may idle.
constexpr auto headerTimeout = std::chrono::seconds(10);
constexpr auto bodyTimeout = std::chrono::seconds(60);
constexpr auto idleTimeout = std::chrono::seconds(60);

[[noreturn]] void refuseToStart(spdlog::logger& logger, const std::string& line) {
  logger.critical("{}", line);
  logger.flush();
  std::cout << std::flush;
  std::exit(1);
}

LogSubject startUp() { return {.service = "Start-up", .event = "Startup"}; }

std::optional<std::string> nonEmpty(const kyr::KyrHome::Environment& environment, const std::string& name) {
  const auto found = environment.find(name);
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

// The first of: --data-dir, QUIB_DATA_DIR when not empty, the home's
// kyr/quib/db; else nothing (the default).
std::optional<std::string> dataDirectory(const QuibOptions& options, const std::optional<kyr::KyrHome>& home,
                                         const kyr::KyrHome::Environment& environment) {
  if (options.dataDir && !options.dataDir->empty()) return options.dataDir;
  if (auto configured = nonEmpty(environment, "QUIB_DATA_DIR")) return configured;
  if (home) return kyr::PrivateFile::path(home->quibDataDirectory());
  return std::nullopt;
}

// The lane registry of a shared stack; nothing when the lanes cannot be
// registered (logged).
std::shared_ptr<kyr::KyrLaneRegistry> prepareLanes(const kyr::KyrHome& home, spdlog::logger& logger) {
  try {
    const auto lanes =
        kyr::KyrLanes::ensure(home, std::nullopt, kyr::StackIdentity::stack(), std::chrono::system_clock::now());
    std::string line = "Lanes:";
    for (const auto& app : lanes.apps()) {
      const auto id = lanes.id(app);
      line += " " + app.rawValue() + "=" + (id ? id->rawValue() : std::string("?"));
    }
    logger.info("{}", line);
  } catch (const std::exception& error) {
    logger.error("Lanes: could not register the index's lanes in KYR_HOME — Lattix requests will reach no node: {}",
                 error.what());
    return nullptr;
  }
  return std::make_shared<kyr::KyrLaneRegistry>(home, std::chrono::seconds(2));
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

void QuibServer::configure(CLI::App& command) {
  command.add_option("--host", options_.host, "Host address.")->capture_default_str();
  command.add_option("--port", options_.port, "Port number.")->capture_default_str()->check(CLI::Range(0, 65535));
  command.add_flag("--vlm", options_.vlm, "Enable multi-modal processing for visual language models.");
  command.add_flag("--enable-prompt-cache", options_.enablePromptCache,
                   "Enable prompt caching to reuse KV caches for common prefixes.");
  command.add_option("--prompt-cache-size-mb", options_.promptCacheSizeMB,
                     "Maximum prompt cache size in MB (default: 1024).");
  command.add_option("--prompt-cache-ttl-minutes", options_.promptCacheTTLMinutes,
                     "Prompt cache TTL in minutes (default: 30).");
  command.add_option("--grpc-port", options_.grpcPort, "gRPC port for Lattix registration service (default 9091).")
      ->check(CLI::Range(0, 65535));
  command.add_option("--data-dir", options_.dataDir,
                     "Directory for on-disk state (default ~/Documents/quib-db; env QUIB_DATA_DIR).");
  command.add_flag("--server-mode", options_.serverMode,
                   "Hosted server for remote peers: serves /metrics for Alloy, guarded by METRICS_TOKEN.");
  command
      .add_option("--max-tokens-ceiling", options_.maxTokensCeiling,
                  "The most tokens one chat request may ask for; larger asks are lowered to it.")
      ->capture_default_str()
      ->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 30));
  command
      .add_option("--max-streams-per-caller", options_.maxStreamsPerCaller,
                  "Streamed chat turns one caller may have open at once; more are refused with 429.")
      ->capture_default_str()
      ->check(CLI::Range(1, 10'000));
}

void QuibServer::run() {
  // 1. Logging.
  lattix::installServiceLogging();
  const auto base = lattix::serviceLogger("quib");
  const QuibLogger logger(base);

  // 2. The stack home, read once.
  std::optional<kyr::KyrHome> home;
  try {
    home = kyr::KyrHome::fromEnvironment(kyr::KyrHome::processEnvironment());
  } catch (const std::exception& error) {
    refuseToStart(*base, std::string("KYR_HOME: ") + error.what());
  }

  // 3, 4. Environment files: the process's own settings first, then the
  // home's kyr.env, then the working directory's .env.
  if (home) {
    const auto applied = kyr::EnvFile::apply(home->kyrEnvFile(), false, kyr::KyrEnvironmentFile::deniedKeys());
    if (!applied.empty()) base->info("kyr.env: {}", joined(applied));
  }
  DotEnvFile::load(std::filesystem::current_path() / ".env");
  auto environment = kyr::KyrHome::processEnvironment();
  // The home stays the one read first, whatever the files said.
  if (home) {
    environment[std::string(kyr::KyrHome::environmentKey)] = kyr::PrivateFile::path(home->root());
  } else {
    environment.erase(std::string(kyr::KyrHome::environmentKey));
  }

  // 5. Data directory.
  const auto storageRoot = FilePersistence::configure(dataDirectory(options_, home, environment));
  base->info("Storage root: {}", storageRoot.string());

  // 6. Stack mode.
  std::optional<kyr::StackMode> mode;
  try {
    mode = kyr::StackMode::quib(environment);
  } catch (const std::exception& error) {
    refuseToStart(*base, std::string("Stack: ") + error.what());
  }
  base->info("Stack: {}", mode->summary());
  if (mode->keyring()) {
    for (const auto& issue : mode->keyring()->lastIssues()) {
      base->warn("Stack: skipped a secret — {}", issue.description());
    }
  }

  // 7. Lanes.
  std::shared_ptr<kyr::KyrLaneRegistry> lanes;
  if (home && mode->isLocal()) lanes = prepareLanes(*home, *base);

  // 9, 10. Core and providers.
  auto metrics = std::make_shared<Metrics>();
  QuibCore core(*mode, lanes, QuibCoreServices{.logger = logger, .metrics = metrics});
  // The on-device runner with its store of model snapshots in the data directory.
  const auto local = std::make_shared<LocalRunner>(
      base,
      std::make_shared<LocalModelStore>(base, storageRoot / "models" / "huggingface", environment,
                                        std::string(hub::HubClient::defaultEndpoint)),
      &kyr::KyrHome::processEnvironment);
  const ModelProvider modelProvider(base, local, ModelProvider::Settings::process(*metrics));

  // 11. Node registration: nodes register over their sessions, and the
  // core's fan-out reaches them through the same sessions.
  const auto tunkLogger = std::make_shared<tunk::logging::BackendTunkLogger>(base);
  const auto sessions = std::make_shared<tunk::session::LattixSessionManager>(tunkLogger);
  const auto fanout =
      std::make_shared<LattixFanout>(core, std::make_shared<tunk::session::LattixQueryClient>(sessions));
  core.setMemoryNodes(fanout);
  // The core's node registry records the registrations; the core outlives
  // the node server.
  const std::shared_ptr<tunk::registration::LattixRegistry> registry(std::shared_ptr<void>(),
                                                                     &core.registryMutator());
  const auto resolver = mode->grpcResolver();
  tunk::registration::TunkMothershipServer nodeServer(
      registry, core.nodeId(), sessions, tunkLogger,
      tunk::security::StackSecretServerInterceptor::forLocalMode(resolver, tunkLogger), resolver);
  nodeServer.start(options_.host, options_.grpcPort);
  const auto grpcPort = nodeServer.boundPort();
  if (!grpcPort) {
    throw std::runtime_error("gRPC server on " + options_.host + ":" + std::to_string(options_.grpcPort) +
                             " failed");
  }
  logger.info("Lattix gRPC enabled on port " + std::to_string(*grpcPort), startUp());
  if (!mode->isLocal() && !kyr::StackMode::isLoopbackPeer(options_.host) && options_.host != "localhost") {
    logger.warning("Open stack on " + options_.host + ": memory nodes register without a secret", startUp());
  }

  // Chat turns: their personalities and the conversations' recaps.
  const auto personalities = std::make_shared<PersonalityStore>(base);
  ChatTurns turns(core, personalities, std::make_shared<RecapLedger>(core, fanout), &kyr::KyrHome::processEnvironment);

  // 12, 13. Main router: the stack gate, then the route table.
  http::server::Router router;
  router.use(StackSecretGate::middleware(*mode));
  configureRoutes(router, RouteServices{*mode, lanes, std::make_shared<TokenValidator>(), personalities, fanout, metrics,
                                        options_.serverMode,
                                        ChatRouteServices{core, turns, modelProvider,
                                                          kyr::ProviderKeyStore::process(),
                                                          &kyr::KyrHome::processEnvironment,
                                                          options_.maxTokensCeiling,
                                                          std::make_shared<StreamAllowance>(
                                                              options_.maxStreamsPerCaller)},
                                        local});

  // 15. Application.
  http::server::ServerOptions serverOptions;
  serverOptions.host = options_.host;
  serverOptions.port = static_cast<std::uint16_t>(options_.port);
  serverOptions.serverName = "Quib";
  serverOptions.backlog = 256;
  serverOptions.reuseAddress = true;
  serverOptions.bodyLimit = QuibRequestContext::maxRequestBodySize;
  serverOptions.headerTimeout = headerTimeout;
  serverOptions.bodyTimeout = bodyTimeout;
  serverOptions.idleTimeout = idleTimeout;
  serverOptions.logger = base;
  http::server::Server server(std::move(router), serverOptions);
  server.start();
  server.stopOnSignals();

  // 16 – 21. What this process serves.
  const auto provider = serverDefault(environment);
  logger.info("Server starting on http://" + options_.host + ":" + std::to_string(server.port()), startUp());
  logger.info("Default provider: " + std::string(name(provider)) + " (" +
                  ModelConfig(environment).chatModel(provider) + ")",
              startUp());
  logger.info("On-device provider: not built into this program", startUp());
  logger.info(std::string("VLM mode: ") + (options_.vlm ? "enabled" : "disabled"), startUp());
  if (options_.serverMode) {
    const auto token = nonEmpty(kyr::KyrHome::processEnvironment(), "METRICS_TOKEN");
    if (token) {
      logger.info("Server mode: /metrics guarded by METRICS_TOKEN", startUp());
    } else {
      logger.warning(std::string("Server mode without METRICS_TOKEN: /metrics answers only ") +
                         (mode->isLocal() ? "the stack's secret holders" : "an administrator's bearer token"),
                     startUp());
    }
  }
  logger.info(options_.enablePromptCache
                  ? "Prompt cache: enabled (size: " + std::to_string(options_.promptCacheSizeMB) +
                        "MB, TTL: " + std::to_string(options_.promptCacheTTLMinutes) + "min)"
                  : std::string("Prompt cache: disabled"),
              startUp());

  // 22, 23. Serve; then stop the ways in before the core drains.
  server.wait();
  nodeServer.stop();
  turns.waitForBackgroundWork();
  core.drainWrites();
  core.registryMutator().flushForShutdown();
}

}  // namespace quib
