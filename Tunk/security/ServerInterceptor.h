// Checks that run at the start of every call of a gRPC server, before any
// handler, and may refuse the call with a status.
//
// The runtime's own server interceptors cannot end a call with a status of
// their choosing, so the stack's servers serve their router through an
// InterceptedService that runs these checks first.
#pragma once

#include <grpcpp/generic/async_generic_service.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tunk/security/StackSecretMetadata.h"

namespace tunk::security {

// What a check sees of a call before it runs.
struct CallHead {
  // The method's full name: service, "/", method
  // ("lattix.v1.LattixRegistration/Register").
  std::string_view method;
  // The remote end in the normalized forms of StackSecretMetadata.
  std::string_view peer;
  const ServerMetadata& metadata;
};

// One check. Immutable and shared by every call of a server, so it must be
// safe to run from many calls at once.
class ServerInterceptor {
 public:
  virtual ~ServerInterceptor() = default;
  // Nothing admits the call to the next check; a status refuses it.
  virtual std::optional<grpc::Status> intercept(const CallHead& call) const = 0;
};

using ServerInterceptors = std::vector<std::shared_ptr<const ServerInterceptor>>;

// Serves `inner` (typically a tunk::wire::ServiceRouter) behind the checks,
// in their order: the first refusal ends the call with its status and no
// metadata, and no handler runs. Both must outlive the server.
class InterceptedService final : public grpc::CallbackGenericService {
 public:
  InterceptedService(grpc::CallbackGenericService& inner, ServerInterceptors interceptors)
      : inner_(inner), interceptors_(std::move(interceptors)) {}
  InterceptedService(const InterceptedService&) = delete;
  InterceptedService& operator=(const InterceptedService&) = delete;

  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* context) override;

 private:
  grpc::CallbackGenericService& inner_;
  const ServerInterceptors interceptors_;
};

}  // namespace tunk::security
