#include "Lattix/providers/vendor/UpstreamError.h"

#include "Lattix/providers/vendor/NetworkError.h"
#include "http/client/TransferError.h"
#include "Kyr/trust/ProviderKeyStore.h"
#include "platform/json/Errors.h"

namespace lattix {

UpstreamError::UpstreamError(Kind kind, const std::string& message)
    : http::server::HttpError(kind == Kind::failed ? 502 : 503, message), kind_(kind) {}

std::string UpstreamError::notConfiguredMessage(std::string_view service) {
  const std::string key(kyr::ProviderKeyStore::mistralAPIKey);
  std::string message = std::string(service) + " is not configured: no " + key + " is set. Save it in the stack home's " +
                        "keys/providers.json or set " + key + " in Lattix's environment.";
  if (service == embeddingsService) {
    message += " Or embed on this machine: place an embedding model's folder on it and start Lattix with --use-mlx "
               "--mlx-model <folder>.";
  }
  return message;
}

void rethrowAsUpstreamError(std::string_view service, std::exception_ptr error) {
  const std::string name(service);
  try {
    std::rethrow_exception(error);
  } catch (const http::TransferError& transfer) {
    throw UpstreamError(UpstreamError::Kind::unreachable, name + " could not be reached: " + transfer.what());
  } catch (const NetworkError& refused) {
    if (refused.kind() == NetworkError::Kind::missingKey) {
      throw UpstreamError(UpstreamError::Kind::notConfigured, UpstreamError::notConfiguredMessage(service));
    }
    if (refused.kind() == NetworkError::Kind::invalidRequestUrl) {
      throw UpstreamError(UpstreamError::Kind::unreachable, name + " could not be reached: " + refused.what());
    }
    if (const auto status = refused.status()) {
      throw UpstreamError(UpstreamError::Kind::failed,
                          name + " answered with an error (HTTP " + std::to_string(*status) + ")");
    }
    throw UpstreamError(UpstreamError::Kind::failed, name + " answered with an error: " + refused.what());
  } catch (const platform::json::DecodeError&) {
    throw UpstreamError(UpstreamError::Kind::failed, name + " answered with data that could not be read");
  }
}

}  // namespace lattix
