#include "Tunk/registration/LattixRegistrationServiceImpl.h"

#include <atomic>
#include <mutex>
#include <stop_token>
#include <thread>

#include "Tunk/session/LattixSessionError.h"
#include "Tunk/session/PayloadName.h"

namespace tunk::registration {

using namespace lattix::v1;
using session::LattixSessionError;

namespace {

constexpr std::string_view kRegistrationSource = "LattixRegistration";
constexpr std::string_view kSessionSource = "LattixSession";

std::string peerOf(const wire::CallContext& context) {
  return security::StackSecretMetadata::normalizedPeer(context.peer());
}

LattixSessionMessage pongFor(const LattixSessionMessage& ping) {
  LattixSessionMessage pong;
  pong.set_correlation_id(ping.correlation_id());
  pong.mutable_pong();
  return pong;
}

}  // namespace

LattixRegistrationServiceImpl::LattixRegistrationServiceImpl(
    std::shared_ptr<LattixRegistry> registry, Uuid mothershipId,
    std::shared_ptr<session::LattixSessionManager> sessionManager, std::shared_ptr<const logging::TunkLogger> logger,
    std::optional<security::Resolver> callerResolver)
    : registry_(std::move(registry)),
      mothershipId_(mothershipId),
      sessionManager_(std::move(sessionManager)),
      logger_(std::move(logger)),
      callerResolver_(std::move(callerResolver)) {}

LattixRegistrationServiceImpl::Caller LattixRegistrationServiceImpl::findCaller(
    const security::ServerMetadata* metadata) const {
  if (!callerResolver_) return {Caller::Kind::unscoped, {}};
  if (!metadata) return {Caller::Kind::unresolved, {}};
  std::optional<std::string> app = security::StackSecretMetadata::callerApp(*metadata, *callerResolver_);
  if (!app) return {Caller::Kind::unresolved, {}};
  return {Caller::Kind::app, std::move(*app)};
}

void LattixRegistrationServiceImpl::requireOwnership(const Uuid& node, const Caller& caller,
                                                     std::string_view method, std::string_view peer) const {
  const std::string refused = "LattixRegistration: refused " + std::string(method) + " for Lattix " + node.text() +
                              " from " + std::string(peer);
  switch (caller.kind) {
    case Caller::Kind::unscoped: return;
    case Caller::Kind::unresolved:
      logger_->warning(refused + " — the stack secret names no app");
      throw wire::RpcError(grpc::StatusCode::UNAUTHENTICATED, "Missing or unknown x-morvane-secret");
    case Caller::Kind::app: {
      std::optional<LattixNode> recorded = registry_->registeredNode(node);
      if (!recorded || !recorded->app || *recorded->app == caller.app) return;
      logger_->warning(refused + " — the node belongs to " + *recorded->app + ", the caller is " + caller.app);
      throw wire::RpcError(grpc::StatusCode::PERMISSION_DENIED, "Lattix " + node.text() + " belongs to another app");
    }
  }
}

RegisterResponse LattixRegistrationServiceImpl::registerNode(const RegisterRequest& request,
                                                             wire::CallContext& context) {
  return registerNode(request, findCaller(&context.client_metadata()), peerOf(context));
}

RegisterResponse LattixRegistrationServiceImpl::registerNode(const RegisterRequest& request) {
  return registerNode(request, findCaller(nullptr), "");
}

RegisterResponse LattixRegistrationServiceImpl::registerNode(const RegisterRequest& request, const Caller& caller,
                                                             std::string_view peer) {
  RegisterResponse response;
  response.set_mothership_id(mothershipId_.text());
  std::optional<Uuid> node = Uuid::parse(request.lattix_id());
  if (!node) {
    response.set_accepted(false);
    return response;
  }
  requireOwnership(*node, caller, "Register", peer);
  std::optional<std::string> app;
  if (caller.kind == Caller::Kind::app) app = caller.app;
  registry_->registerNode(LattixNode(*node, request.host(), request.grpc_port(), request.http_port(),
                                     WallClock::now(), true, app));
  std::string line = "Registered Lattix " + node->text();
  if (app) line += " for " + *app;
  line += " at " + request.host() + " grpc:" + std::to_string(request.grpc_port()) +
          " http:" + std::to_string(request.http_port());
  logger_->info(kRegistrationSource, line);
  response.set_accepted(true);
  return response;
}

HeartbeatResponse LattixRegistrationServiceImpl::heartbeat(const HeartbeatRequest& request,
                                                           wire::CallContext& context) {
  return heartbeat(request, findCaller(&context.client_metadata()), peerOf(context));
}

HeartbeatResponse LattixRegistrationServiceImpl::heartbeat(const HeartbeatRequest& request) {
  return heartbeat(request, findCaller(nullptr), "");
}

HeartbeatResponse LattixRegistrationServiceImpl::heartbeat(const HeartbeatRequest& request, const Caller& caller,
                                                           std::string_view peer) {
  HeartbeatResponse response;
  std::optional<Uuid> node = Uuid::parse(request.lattix_id());
  if (!node) return response;
  requireOwnership(*node, caller, "Heartbeat", peer);
  registry_->heartbeatNode(*node);
  response.set_alive(true);
  return response;
}

AvailabilityUpdateResponse LattixRegistrationServiceImpl::updateAvailability(
    const AvailabilityUpdateRequest& request, wire::CallContext& context) {
  return updateAvailability(request, findCaller(&context.client_metadata()), peerOf(context));
}

AvailabilityUpdateResponse LattixRegistrationServiceImpl::updateAvailability(
    const AvailabilityUpdateRequest& request) {
  return updateAvailability(request, findCaller(nullptr), "");
}

AvailabilityUpdateResponse LattixRegistrationServiceImpl::updateAvailability(
    const AvailabilityUpdateRequest& request, const Caller& caller, std::string_view peer) {
  AvailabilityUpdateResponse response;
  std::optional<Uuid> node = Uuid::parse(request.lattix_id());
  if (!node) return response;
  requireOwnership(*node, caller, "UpdateAvailability", peer);
  registry_->updateNodeAvailability(*node, request.accepting_storage());
  logger_->info(kRegistrationSource, "Lattix " + node->text() + " availability → acceptingStorage=" +
                                         (request.accepting_storage() ? "true" : "false"));
  response.set_acknowledged(true);
  return response;
}

void LattixRegistrationServiceImpl::session(wire::RequestReader<LattixSessionMessage>& requests,
                                            wire::ResponseWriter<LattixSessionMessage>& responses,
                                            wire::CallContext& context) {
  session(requests, responses, findCaller(&context.client_metadata()), peerOf(context), &context);
}

void LattixRegistrationServiceImpl::session(wire::RequestReader<LattixSessionMessage>& requests,
                                            wire::ResponseWriter<LattixSessionMessage>& responses) {
  session(requests, responses, findCaller(nullptr), "", nullptr);
}

void LattixRegistrationServiceImpl::session(wire::RequestReader<LattixSessionMessage>& requests,
                                            wire::ResponseWriter<LattixSessionMessage>& responses,
                                            const Caller& caller, std::string_view peerText,
                                            wire::CallContext* context) {
  const std::string peer(peerText);
  std::optional<LattixSessionMessage> first = requests.read();
  if (!first || first->payload_case() != LattixSessionMessage::kPing) return;
  std::optional<Uuid> node = Uuid::parse(first->lattix_id());
  if (!node) return;
  const std::string nodeText = node->text();

  if (caller.kind == Caller::Kind::app && !registry_->registeredNode(*node)) {
    logger_->warning("LattixSession: refused a session for unregistered Lattix " + nodeText + " from " +
                     caller.app + " at " + peer);
    throw wire::RpcError(grpc::StatusCode::FAILED_PRECONDITION,
                         "Register Lattix " + nodeText + " before opening its session");
  }
  requireOwnership(*node, caller, "Session", peer);

  session::LattixSessionManager::OpenedSession opened;
  try {
    opened = sessionManager_->openSession(*node);
  } catch (const LattixSessionError& error) {
    if (error.kind() != LattixSessionError::Kind::sessionAlreadyOpen) throw;
    logger_->warning("LattixSession: Refused a second session for Lattix " + nodeText + " from " + peer +
                     ": one is already live");
    throw wire::RpcError(grpc::StatusCode::ALREADY_EXISTS,
                         "Lattix " + nodeText + " already has a live session; retry after it closes");
  }
  registry_->heartbeatNode(*node);
  logger_->info(kSessionSource, "Session opened for Lattix " + nodeText);
  sessionManager_->send(pongFor(*first), *node);

  // A session ends once: when the reader stops, or at once when a write
  // fails, so that waiting requests fail instead of timing out behind a
  // writer that can no longer send.
  std::once_flag closed;
  auto close = [&] {
    std::call_once(closed, [&] {
      sessionManager_->closeSession(opened.handle);
      logger_->info(kSessionSource, "Session closed for Lattix " + nodeText);
    });
  };

  std::stop_source group;
  std::atomic<bool> writerFailed = false;
  std::jthread writer([&] {
    while (std::optional<LattixSessionMessage> message = opened.outgoing->take(group.get_token())) {
      std::string failure;
      try {
        if (!responses.write(*message)) failure = "the call is over";
      } catch (const std::exception& error) {
        failure = error.what();
      }
      if (failure.empty()) continue;
      logger_->warning("LattixSession: writer task error for Lattix " + nodeText + ": " + failure);
      writerFailed = true;
      if (context) context->TryCancel();
      close();
      return;
    }
  });

  for (;;) {
    std::optional<LattixSessionMessage> message;
    try {
      message = requests.read();
    } catch (const std::exception& error) {
      logger_->warning("LattixSession: reader error from Lattix " + nodeText + ": " + error.what());
      break;
    }
    if (!message) {
      if (writerFailed) break;
      if (context && context->IsCancelled()) {
        logger_->warning("LattixSession: reader error from Lattix " + nodeText + ": the call was cancelled");
      } else {
        logger_->info(kSessionSource, "Lattix " + nodeText + " closed its send side cleanly");
      }
      break;
    }
    if (message->payload_case() == LattixSessionMessage::PAYLOAD_NOT_SET) continue;
    registry_->heartbeatNode(*node);
    if (message->payload_case() == LattixSessionMessage::kPing) {
      sessionManager_->send(pongFor(*message), *node);
      continue;
    }
    logger_->info(kSessionSource,
                  "← Lattix " + nodeText + " delivered " + std::string(session::payloadName(*message)));
    sessionManager_->deliver(*node, std::move(*message));
  }
  group.request_stop();
  writer.join();
  close();
}

}  // namespace tunk::registration
