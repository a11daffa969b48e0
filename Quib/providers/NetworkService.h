// The chat service's client of one hosted endpoint (the Mistral API, the
// Tinker endpoint or the stack's hosted backend): one JSON POST per call.
//
// request() checks egress, forms the URL from the endpoint's base URL and
// the record's path, adds the endpoint's credentials (read afresh from the
// provider key store on every call, never logged), writes the record as the
// body, sends it, and decodes a 2xx answer as the record's Result. Number
// fields of an answer also read the strings "+∞", "-∞" and "NaN".
//
// A record that cannot be written (a number that is not finite) fails the
// call before anything is sent. A status outside 200-299 is logged at
// warning level with a bounded excerpt of the body and fails with
// NetworkError::invalidResponse. Nothing is retried.
//
// Thread-safety: the client holds only settings fixed at construction; any
// number of threads may call request() at once, each blocking until its
// answer is read or the call fails.
#pragma once

#include "Quib/providers/NetworkError.h"
#include "Quib/providers/VendorEgress.h"
#include "Quib/providers/VendorEndpoints.h"
#include "platform/json/Json.h"

#include <chrono>
#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace kyr {
class ProviderKeyStore;
}

namespace http {
struct Request;
}

namespace quib {

// A record the client can send: it names its path (relative to the base
// URL, no leading "/") and method, writes its body and names the Result it
// is answered with.
template <class R>
concept NetworkRequest = requires(const R& record, platform::json::Encoder& out) {
  { R::path } -> std::convertible_to<std::string_view>;
  { R::method } -> std::convertible_to<std::string_view>;
  record.encode(out);
  typename R::Result;
};

class NetworkService {
 public:
  using BaseEndpoint = quib::BaseEndpoint;

  // Which endpoint a client talks to. As JSON: {"base": "<host>"}, the
  // endpoint's raw value under `endpoints`; decoding refuses (DecodeError,
  // dataCorrupted) a host that is none of the three.
  struct Configuration {
    BaseEndpoint base = BaseEndpoint::mistral;

    void encode(platform::json::Encoder& out, const VendorEndpoints& endpoints) const;
    static Configuration decode(const platform::json::Decoder& in, const VendorEndpoints& endpoints);
    friend bool operator==(const Configuration&, const Configuration&) = default;
  };

  // The reading options of vendor answers.
  static const platform::json::ReadOptions& answerReading();

  // A client of `configuration.base` at `endpoints`, taking vendor keys from
  // `keys` and other settings from `environment` (both asked on every call;
  // `keys` must outlive the client), logging to `logger`.
  NetworkService(Configuration configuration, std::shared_ptr<spdlog::logger> logger, VendorEndpoints endpoints,
                 const kyr::ProviderKeyStore& keys, EnvironmentSource environment);

  const Configuration& configuration() const noexcept { return configuration_; }
  // The base URL of this client's endpoint, ending in "/".
  std::string endpoint() const { return endpoints_.baseURL(configuration_.base); }
  // The endpoint's credential: the stored or environment key for mistral and
  // tinker, SUPABASE_ANON_KEY for the backend; nothing when absent or empty.
  std::optional<std::string> apiKeyIfPresent() const;

  // Sends `record` and returns the decoded answer. Throws
  // ProviderUnavailable (egress refused, key missing), NetworkError
  // (invalidRequestUrl, invalidResponse), platform::json::EncodeError for a
  // record that cannot be written, http::TransferError for transport
  // failures and platform::json::DecodeError for an answer that does not
  // decode.
  template <NetworkRequest R>
  typename R::Result request(const R& record) const {
    VendorEgress::check(configuration_.base, endpoints_);
    platform::json::WriteOptions pretty;
    pretty.pretty = true;
    std::string answer = send(R::path, R::method, platform::json::encode(record, pretty));
    auto result = platform::json::decode<typename R::Result>(answer, answerReading());
    logCompleted();
    return result;
  }

 private:
  // Builds, sends and checks one request; returns the body of a 2xx answer.
  std::string send(std::string_view path, std::string_view method, std::string body) const;
  // The request for `path`, with credentials and time-out, without a body.
  http::Request buildURLRequest(std::string_view path, std::string_view method) const;
  void logCompleted() const;

  Configuration configuration_;
  std::shared_ptr<spdlog::logger> logger_;
  VendorEndpoints endpoints_;
  const kyr::ProviderKeyStore* keys_;
  EnvironmentSource environment_;
};

}  // namespace quib
