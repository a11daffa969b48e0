#include "Tunk/wire/ServiceRouter.h"

#include <stdexcept>

namespace tunk::wire {
namespace {

// Ends a call to a path that no service registered.
class UnroutedCall final : public grpc::ServerGenericBidiReactor {
 public:
  UnroutedCall() { Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "")); }
  void OnDone() override { delete this; }
};

}  // namespace

void ServiceRouter::add(const MethodDescriptor& method, Handler handler) {
  std::string path = method.path();
  if (handlers_.contains(path)) throw std::logic_error("method routed twice: " + path);
  handlers_.emplace(std::move(path), std::move(handler));
  methods_.push_back(method);
}

grpc::ServerGenericBidiReactor* ServiceRouter::CreateReactor(grpc::GenericCallbackServerContext* context) {
  auto route = handlers_.find(context->method());
  if (route == handlers_.end()) return new UnroutedCall();  // deletes itself in OnDone
  return ServerCall::start(*context, route->second);
}

}  // namespace tunk::wire
