#include "Tunk/security/ServerInterceptor.h"

namespace tunk::security {
namespace {

// Ends a call at once with a status. The runtime owns reactors through their
// own OnDone, which is why this one deletes itself.
class Refusal final : public grpc::ServerGenericBidiReactor {
 public:
  explicit Refusal(const grpc::Status& status) { Finish(status); }
  void OnDone() override { delete this; }
};

}  // namespace

grpc::ServerGenericBidiReactor* InterceptedService::CreateReactor(grpc::GenericCallbackServerContext* context) {
  const std::string peer = StackSecretMetadata::normalizedPeer(context->peer());
  const CallHead call{context->method(), peer, context->client_metadata()};
  for (const auto& interceptor : interceptors_) {
    if (std::optional<grpc::Status> refusal = interceptor->intercept(call)) return new Refusal(*refusal);
  }
  return inner_.CreateReactor(context);
}

}  // namespace tunk::security
