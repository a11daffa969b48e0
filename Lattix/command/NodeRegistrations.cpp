#include "Lattix/command/NodeRegistrations.h"

#include "Kyr/trust/StackIdentity.h"
#include "Kyr/trust/StackSecret.h"
#include "Tunk/logging/BackendTunkLogger.h"
#include "Tunk/security/StackSecretClientInterceptor.h"

#include <spdlog/logger.h>

namespace lattix {

using tunk::registration::MothershipRegistrationClient;

tunk::security::ClientInterceptors NodeRegistrations::mothershipInterceptors(const kyr::StackMode& stack,
                                                                             const std::string& host) {
  if (!stack.isLocal() || !kyr::StackSecret::isLoopbackAuthority(host)) return {};
  auto secret = stack.keyring()->secret(kyr::StackIdentity::stack());
  if (!secret || secret->empty()) return {};
  return {std::make_shared<tunk::security::StackSecretClientInterceptor>(std::move(*secret))};
}

NodeRegistrations::NodeRegistrations(const LattixOptions& options, const kyr::StackMode& stack,
                                     const platform::ids::Uuid& nodeId, int grpcPort, int httpPort,
                                     LattixServiceSet operations, std::shared_ptr<spdlog::logger> logger)
    : options_(options), logger_(std::move(logger)) {
  if (options.mothershipHost.empty() && options.fleetHost.empty()) return;
  dispatcher_ = std::make_shared<MothershipRequestDispatcher>(operations, logger_);
  const auto tunkLogger = std::make_shared<const tunk::logging::BackendTunkLogger>(logger_);
  auto client = [&](const std::string& host, int port, tunk::security::ClientInterceptors interceptors) {
    return std::make_shared<MothershipRegistrationClient>(host, port, nodeId, options.host, grpcPort, httpPort,
                                                          dispatcher_, tunkLogger, std::move(interceptors));
  };
  if (!options.mothershipHost.empty()) {
    mothership_ = client(options.mothershipHost, options.mothershipGrpcPort,
                         mothershipInterceptors(stack, options.mothershipHost));
  }
  if (!options.fleetHost.empty()) vazev_ = client(options.fleetHost, options.fleetGrpcPort, {});
}

void NodeRegistrations::start() {
  if (mothership_) mothership_->startHeartbeatLoop();
  if (vazev_) {
    vazev_->startHeartbeatLoop();
    logger_->info("Lattix: connecting to Vazev destination {}:{}", options_.fleetHost, options_.fleetGrpcPort);
  }
}

}  // namespace lattix
