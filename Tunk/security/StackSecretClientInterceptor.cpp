#include "Tunk/security/StackSecretClientInterceptor.h"

#include <grpcpp/support/interceptor.h>

#include "Tunk/security/StackSecretMetadata.h"

namespace tunk::security {
namespace {

namespace exp = grpc::experimental;

// The runtime creates and deletes one of these per call.
class MetadataStep final : public exp::Interceptor {
 public:
  explicit MetadataStep(std::shared_ptr<const ClientInterceptor> owner) : owner_(std::move(owner)) {}

  void Intercept(exp::InterceptorBatchMethods* methods) override {
    if (methods->QueryInterceptionHookPoint(exp::InterceptionHookPoints::PRE_SEND_INITIAL_METADATA)) {
      if (auto* metadata = methods->GetSendInitialMetadata()) owner_->intercept(*metadata);
    }
    methods->Proceed();
  }

 private:
  std::shared_ptr<const ClientInterceptor> owner_;
};

class MetadataStepFactory final : public exp::ClientInterceptorFactoryInterface {
 public:
  explicit MetadataStepFactory(std::shared_ptr<const ClientInterceptor> owner) : owner_(std::move(owner)) {}
  exp::Interceptor* CreateClientInterceptor(exp::ClientRpcInfo*) override { return new MetadataStep(owner_); }

 private:
  std::shared_ptr<const ClientInterceptor> owner_;
};

}  // namespace

std::vector<std::unique_ptr<exp::ClientInterceptorFactoryInterface>> makeFactories(
    const ClientInterceptors& interceptors) {
  std::vector<std::unique_ptr<exp::ClientInterceptorFactoryInterface>> factories;
  for (const auto& interceptor : interceptors) {
    factories.push_back(std::make_unique<MetadataStepFactory>(interceptor));
  }
  return factories;
}

void StackSecretClientInterceptor::intercept(std::multimap<std::string, std::string>& metadata) const {
  std::optional<std::string> secret = secret_();
  if (!secret || secret->empty()) return;
  const std::string key(StackSecretMetadata::key);
  metadata.erase(key);
  metadata.emplace(key, std::move(*secret));
}

}  // namespace tunk::security
