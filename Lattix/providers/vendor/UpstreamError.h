// A call to a service outside the node that failed: the hosted embeddings
// API or the graph extraction model's API. what() says which service failed
// and why, and never carries a key or the service's answer:
//   "<service> could not be reached: <the transport's reason>"   (503)
//   "<service> answered with an error (HTTP <status>)"          (502)
//   "<service> answered with data that could not be read"       (502)
//   notConfiguredMessage(service), when there is no vendor key  (503)
// It is an HttpError, so the routes answer it with that status and message;
// the gRPC operations answer it with UNAVAILABLE. Immutable value.
#pragma once

#include "http/server/HttpError.h"

#include <exception>
#include <string>
#include <string_view>

namespace lattix {

class UpstreamError : public http::server::HttpError {
 public:
  enum class Kind { unreachable, failed, notConfigured };

  static constexpr std::string_view embeddingsService = "the embeddings API";
  static constexpr std::string_view extractionService = "the graph extraction API";

  UpstreamError(Kind kind, const std::string& message);

  // Why `service` cannot be called without a vendor key, and how to give it
  // one: "<service> is not configured: no MISTRAL_API_KEY is set. Save it in
  // the stack home's keys/providers.json or set MISTRAL_API_KEY in Lattix's
  // environment."; for the embeddings API followed by " Or embed on this
  // machine: place an embedding model's folder on it and start Lattix with
  // --use-mlx --mlx-model <folder>."
  static std::string notConfiguredMessage(std::string_view service);

  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// Throws `error` as an UpstreamError naming `service` when it is one of the
// vendor client's failures, else unchanged.
[[noreturn]] void rethrowAsUpstreamError(std::string_view service, std::exception_ptr error);

// Runs `call`, a call of the vendor client, and throws what it throws,
// except that the client's transport failures, refusals and unreadable
// answers become an UpstreamError naming `service`.
template <class Call>
auto callUpstream(std::string_view service, Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    rethrowAsUpstreamError(service, std::current_exception());
  }
}

}  // namespace lattix
