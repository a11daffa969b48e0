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
  // The runtime reports the request path, "/" followed by the full name.
  std::string_view method = context->method();
  if (method.starts_with('/')) method.remove_prefix(1);
  const CallHead call{method, peer, context->client_metadata()};
  for (const auto& interceptor : interceptors_) {
    if (std::optional<grpc::Status> refusal = interceptor->intercept(call)) return new Refusal(*refusal);
  }
  return inner_.CreateReactor(context);
}

}  // namespace tunk::security
