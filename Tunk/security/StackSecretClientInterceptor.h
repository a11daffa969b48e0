// Client interceptors: the stack secret added to every outgoing call.
#pragma once

#include <grpcpp/support/client_interceptor.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tunk::security {

// Something a client attaches to each channel it makes. Immutable and safe
// to share between threads.
class ClientInterceptor {
 public:
  virtual ~ClientInterceptor() = default;
  // Adjusts the request metadata of one outgoing call.
  virtual void intercept(std::multimap<std::string, std::string>& metadata) const = 0;
};

using ClientInterceptors = std::vector<std::shared_ptr<const ClientInterceptor>>;

// The runtime's factories of `interceptors`, in order, for one new channel.
std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>> makeFactories(
    const ClientInterceptors& interceptors);

// Puts the secret under "x-morvane-secret", replacing whatever the caller
// put there, when the provider gives a non-empty secret; otherwise leaves the
// metadata as it came. The provider is asked anew for every call, so it may
// follow a keyring that changes.
class StackSecretClientInterceptor final : public ClientInterceptor {
 public:
  using SecretProvider = std::function<std::optional<std::string>()>;

  explicit StackSecretClientInterceptor(SecretProvider secret) : secret_(std::move(secret)) {}
  explicit StackSecretClientInterceptor(std::string secret)
      : secret_([secret = std::move(secret)]() -> std::optional<std::string> { return secret; }) {}

  void intercept(std::multimap<std::string, std::string>& metadata) const override;

 private:
  SecretProvider secret_;
};

}  // namespace tunk::security
