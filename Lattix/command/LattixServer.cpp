#include "Lattix/command/LattixServer.h"

#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrModels.h"
#include "Kyr/trust/ProviderKeyStore.h"
#include "Kyr/trust/StackMode.h"
#include "Kyr/trust/StackSecret.h"
#include "Lattix/command/Backends.h"
#include "Lattix/command/DotEnv.h"
#include "Lattix/command/NodeRegistrations.h"
#include "Lattix/command/NodeServices.h"
#include "Lattix/command/StackPreparation.h"
#include "Lattix/grpc/LattixGrpcServer.h"
#include "Lattix/http/RouteTable.h"
#include "Lattix/providers/enrichment/CodeRelationQueue.h"
#include "Lattix/providers/vendor/NetworkService.h"
#include "Lattix/logging/LattixLogger.h"
#include "Lattix/logging/ServiceLogging.h"
#include "Lattix/files/FilePersistence.h"
#include "Lattix/store/Database.h"
#include "Lattix/files/NodeIdentity.h"
#include "Lattix/store/put/FilingChecks.h"
#include "Lattix/http/routes/LattixRequestContext.h"
#include "platform/unicode/Graphemes.h"
#include "http/server/Server.h"

#include <CLI/CLI.hpp>
#include <spdlog/logger.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace lattix {
namespace {

// Code documents waiting for their relations, at most.
constexpr std::int64_t codeRelationCapacity = 20'000;

// How long gRPC calls in flight at shutdown may take to finish.
constexpr auto grpcDrainTimeout = std::chrono::seconds(5);

// Code items filed with code relations wait here for the model, while graph
// extraction is switched on.
std::shared_ptr<CodeRelationQueue> makeCodeRelationQueue(std::shared_ptr<Database> database,
                                                         std::shared_ptr<GraphExtractorGate> gate,
                                                         std::shared_ptr<EmbeddingProviding> embedder) {
  auto logger = serviceLogger("lattix-relations");
  logger->set_level(spdlog::level::info);
  auto relate = [database, gate, embedder](const BatchPutItem& item, const DatabaseRequest& request) {
    database->relate(item, *gate, *embedder, request);
  };
  return std::make_shared<CodeRelationQueue>(
      std::move(relate), codeRelationCapacity, [gate] { return gate->isEnabled(); }, std::move(logger));
}

std::chrono::milliseconds toMilliseconds(double seconds) {
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

[[noreturn]] void refuseToStart(std::string_view reason) {
  std::cout << std::flush;
  std::cerr << "lattix: can't start the local stack: " << reason << "\n" << std::flush;
  std::exit(1);
}

// What the options do not show: the settings read from the environment and
// how apps present their secret.
std::string settingsHelp() {
  const auto line = [](std::string_view name, const std::string& text) {
    std::string padded(name);
    padded.resize(std::max<std::size_t>(padded.size() + 2, 26), ' ');
    return "  " + padded + text + "\n";
  };
  return "Settings from the environment:\n" +
         line(NetworkService::baseURLSetting,
              "Address of the hosted embeddings and chat API (an http(s) URL; default " +
                  std::string(NetworkService::defaultGlobalURL) + "). Point it at another endpoint to use that.") +
         line(kyr::ProviderKeyStore::mistralAPIKey,
              "The hosted API's key, when none is saved in the stack's key store.") +
         line(FilingLimits::maxTextBytesSetting,
              "Most bytes of text one document may hold (default " +
                  std::to_string(FilingLimits::defaultMaxTextBytes) + "); a larger one is refused.") +
         "Apps present their stack secret in the " + std::string(kyr::StackSecret::headerName) +
         " header (HTTP) or the " + std::string(kyr::StackSecret::metadataKey) + " metadata (gRPC).";
}

}  // namespace

LattixServer::LattixServer() {
  options_.mlxModel = kyr::KyrModels::embedding().pinnedSpec();
  static const std::string graphModelDefault = kyr::KyrModels::generalSmall().pinnedSpec();
  options_.graphModel = graphModelDefault;
}

void LattixServer::configure(CLI::App& command) {
  command.add_option("--host", options_.host, "Host address.")->capture_default_str();
  command.add_option("--port", options_.port, "Port number.")->capture_default_str()->check(CLI::Range(0, 65535));
  command.add_flag("--no-graph-extraction", options_.noGraphExtraction,
                   "Disable LLM graph extraction (keyword entities only).");
  command
      .add_option("--graph-backend", options_.graphBackend,
                  "Graph extraction backend: mlx (on-device, default) | mistral (API) | keyword.")
      ->capture_default_str();
  command.add_option("--graph-mistral-model", options_.graphMistralModel, "Mistral model for API graph extraction.")
      ->capture_default_str();
  command.add_flag("--use-mlx", options_.useMLX, "Use on-device MLX embedding model instead of Mistral API.");
  command
      .add_option("--mlx-model", options_.mlxModel,
                  "On-device embedding model: a Hub repo (org/repo[@revision]) or a snapshot directory. Default: the "
                  "Kyr master list's embedding model.")
      ->capture_default_str();
  command
      .add_option("--graph-model", options_.graphModel,
                  "MLX Hub model ID for on-device graph extraction (an instruct LLM; embedding is --mlx-model). "
                  "Default: the Kyr master list's standard general model.")
      ->capture_default_str();
  command.add_option("--grpc-port", options_.grpcPort, "gRPC server port for Database fan-out calls.")
      ->capture_default_str();
  command.add_option("--mothership-host", options_.mothershipHost,
                     "Mothership (Database) host. Leave empty to run standalone.");
  command.add_option("--mothership-grpc-port", options_.mothershipGrpcPort, "Mothership (Database) gRPC port.")
      ->capture_default_str();
  command.add_option("--fleet-host", options_.fleetHost,
                     "Vazev destination host (for dataset import). Leave empty to skip.");
  command.add_option("--fleet-grpc-port", options_.fleetGrpcPort, "Vazev destination gRPC port.")
      ->capture_default_str();
  command.add_option("--node-id", options_.nodeId,
                     "Fixed node UUID (env LATTIX_NODE_ID). Overrides any persisted node-id on disk.");
  command.add_option("--data-dir", options_.dataDir,
                     "Directory for on-disk state (default ~/Documents/lattix-db; env LATTIX_DATA_DIR).");
  command
      .add_option("--write-backlog", options_.writeBacklog,
                  "Documents accepted but not yet filed before further filings wait; a filing that finds no room "
                  "within --backlog-wait-ms is refused (HTTP 503 with Retry-After, gRPC RESOURCE_EXHAUSTED). It "
                  "also bounds how long a shutdown takes to file what was accepted.")
      ->capture_default_str()
      ->check(CLI::Range(1, 10'000'000));
  command
      .add_option("--backlog-wait-ms", options_.backlogWaitMilliseconds,
                  "How long a filing waits for room in a full write backlog before it is refused, in milliseconds.")
      ->capture_default_str()
      ->check(CLI::Range(0, 600'000));
  command
      .add_option("--partition-cache-mb", options_.partitionCacheMegabytes,
                  "Memory, in MiB, that searches may keep partition records in instead of reading them from their "
                  "files again; 0 reads every record from its file.")
      ->capture_default_str()
      ->check(CLI::Range(0, 1'048'576));
  const auto seconds = CLI::Range(0.001, 1e9).description("SECONDS");
  command
      .add_option("--header-timeout", options_.headerTimeout,
                  "Seconds an HTTP client has to send a request's head; a slower one is cut off.")
      ->capture_default_str()
      ->check(seconds);
  command
      .add_option("--body-timeout", options_.bodyTimeout,
                  "Seconds of grace for an HTTP request body, after which it must have kept up --min-body-rate.")
      ->capture_default_str()
      ->check(seconds);
  command
      .add_option("--min-body-rate", options_.minBodyRate,
                  "Bytes a second an HTTP request body must average after its grace; a slower one is cut off.")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  command
      .add_option("--idle-timeout", options_.idleTimeout,
                  "Seconds a kept-alive HTTP connection may wait for its next request before it closes.")
      ->capture_default_str()
      ->check(seconds);
  command
      .add_option("--max-connections", options_.maxConnections,
                  "Open HTTP connections at most; past it, the one that has waited longest for a request makes "
                  "room.")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  command.footer(settingsHelp());
}

void LattixServer::run() {
  DotEnv::load(std::filesystem::current_path());
  const kyr::KyrHome::Environment environment = kyr::KyrHome::processEnvironment();

  std::optional<kyr::StackMode> mode;
  try {
    mode = kyr::StackMode::lattix(environment);
  } catch (const std::exception& error) {
    refuseToStart(error.what());
  }
  // Secrets guard a shared stack only while nothing but this machine can
  // reach it.
  if (mode->isLocal() && !kyr::StackSecret::isLoopbackHost(options_.host)) {
    refuseToStart("a shared stack serves on loopback only, and --host " + options_.host + " is not loopback");
  }

  const auto dataDirectory =
      FilePersistence::configure(StackPreparation::resolveDataDirectory(options_.dataDir, environment));

  installServiceLogging();
  const auto logger = serviceLogger("lattix");
  logger->info("Storage root: {}", dataDirectory.string());
  logger->info("Stack: {}", mode->summary());

  auto resolver = std::make_shared<const LaneResolver>(StackPreparation::prepareStack(*mode, environment, *logger));

  const auto nodeIdOverride = NodeIdentity::override(options_.nodeId, environment);
  if (nodeIdOverride.rejected) {
    logger->warn("NodeIdentity: ignoring a node id that is not a UUID ({}…); using the persisted one",
                 platform::unicode::firstGraphemes(*nodeIdOverride.rejected, 16));
  }
  DatabaseConfig databaseConfig;
  databaseConfig.backlogLimit = static_cast<std::size_t>(options_.writeBacklog);
  databaseConfig.backlogWait = std::chrono::milliseconds(options_.backlogWaitMilliseconds);
  databaseConfig.partitionCacheBytes = static_cast<std::size_t>(options_.partitionCacheMegabytes) << 20;
  auto database = std::make_shared<Database>(nodeIdOverride.uuid, databaseConfig);
  auto embeddingProvider = Backends::makeEmbeddingProvider(options_);
  auto extractorGate = Backends::makeGraphExtractor(options_);
  auto codeRelations = makeCodeRelationQueue(database, extractorGate, embeddingProvider);

  // Makes the embedder ready ahead of the first request; nothing waits for
  // it but the exit.
  std::jthread warmup([embeddingProvider] { embeddingProvider->warmup(); });
  // Compares the stored index's embedder stamp with the running embedder
  // once the store has loaded; nothing waits for it but the exit.
  std::jthread reconciliation([database, embeddingProvider] {
    database->waitUntilInitialized();
    const auto vectorSpace = embeddingProvider->vectorSpace();
    if (!vectorSpace) return;
    const auto health = embeddingProvider->health();
    database->reconcileEmbedder(*vectorSpace, health ? health->model : *vectorSpace,
                                health ? health->revision : std::nullopt);
  });

  NodeServices services(database, resolver, embeddingProvider, extractorGate, codeRelations, logger);
  // A failure to serve is seen below, through waitUntilListening(): the
  // start-up then drains like any shutdown before it ends the process.
  LattixGrpcServer grpcServer([] {});
  grpcServer.start(services.operations(), options_.host, options_.grpcPort, *mode, database->logger());
  const auto grpcPort = grpcServer.waitUntilListening();
  if (!grpcPort) {
    database->shutdown();
    throw std::runtime_error("gRPC server on " + options_.host + ":" + std::to_string(options_.grpcPort) +
                             " failed");
  }

  // Registration advertises the gRPC port actually bound, so that a node
  // started on port 0 can still be reached.
  std::optional<NodeRegistrations> registrations;
  registrations.emplace(options_, *mode, database->nodeId(), *grpcPort, options_.port, services.operations(), logger);

  // Every way in stops before the work it accepted is drained, and that
  // before the store shuts down: nothing acknowledged is lost. The HTTP
  // server goes first, as its routes hold the mothership's client, whose end
  // waits for the session requests it is answering.
  std::optional<http::server::Server> server;
  const auto stopNode = [&] {
    server.reset();
    registrations.reset();
    grpcServer.shutdown(std::chrono::system_clock::now() + grpcDrainTimeout);
    services.filings().drain();
    // Readings still waiting were promised to nobody.
    codeRelations->clear();
    database->shutdown();
  };

  http::server::Router router;
  configureRoutes(router, RouteServices{*mode, database, resolver, embeddingProvider, extractorGate, codeRelations,
                                        logger, registrations->mothership()});

  http::server::ServerOptions serverOptions;
  serverOptions.host = options_.host;
  serverOptions.port = static_cast<std::uint16_t>(options_.port);
  serverOptions.serverName = "Lattix";
  serverOptions.backlog = 256;
  serverOptions.reuseAddress = true;
  serverOptions.bodyLimit = LattixRequestContext::maxRequestBodySize;
  serverOptions.headerTimeout = toMilliseconds(options_.headerTimeout);
  serverOptions.bodyTimeout = toMilliseconds(options_.bodyTimeout);
  serverOptions.minimumBodyRate = options_.minBodyRate;
  serverOptions.idleTimeout = toMilliseconds(options_.idleTimeout);
  serverOptions.maxConnections = options_.maxConnections;
  serverOptions.logger = logger;
  server.emplace(std::move(router), serverOptions);
  try {
    server->start();
  } catch (...) {
    stopNode();
    throw;
  }
  server->stopOnSignals();
  registrations->start();

  LattixLogger(logger).info(
      [&] { return "Lattix starting on http://" + options_.host + ":" + std::to_string(server->port()); },
      {.event = "Startup", .service = LattixLogger::ServicesType::startUp});
  // Returns once requests in flight were answered and the work they were
  // promised (filings handed to the background) has been queued.
  server->wait();
  stopNode();
}

}  // namespace lattix
