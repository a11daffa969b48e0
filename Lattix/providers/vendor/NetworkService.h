// The memory service's client of the hosted model vendor: one JSON POST per
// call over HTTPS, to the vendor's embeddings or chat-completions endpoint.
//
// Every call reads the vendor key afresh from the provider key store (the
// key file first, then the MISTRAL_API_KEY environment variable) and sends it
// as a bearer token; a key saved while the service runs is used by the next
// call. Without a key (none stored, or an empty one) no request is made at
// all: the call fails at once with missingKey, so no text leaves the machine
// for a call the vendor would refuse. The key is never logged.
//
// The vendor's address is a setting: LATTIX_MISTRAL_BASE_URL when it names an
// http(s) URL, else the vendor's public API host. Tests point it at a
// loopback stand-in.
//
// Thread-safety: the client holds nothing but its settings; any number of
// threads may call request() at once, each call blocking its thread until
// the reply has been read or the call has failed.
#pragma once

#include "Lattix/providers/vendor/NetworkError.h"
#include "Lattix/providers/vendor/Requests.h"
#include "platform/json/Errors.h"
#include "platform/json/Json.h"

#include <chrono>
#include <concepts>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace kyr {
class ProviderKeyStore;
}

namespace lattix {

// Per-call options; every caller of the memory service passes the default.
struct RequestOptions {
  // Fail with noMockDataAvailable after half a second instead of calling out.
  bool mockData = false;
};

// A record the client can send: it names its path and time-out, writes its
// body and has a `Result` it can read.
template <class R>
concept NetworkRequest = requires(const R& record, platform::json::Encoder& out) {
  { R::path } -> std::convertible_to<std::string_view>;
  { R::timeout } -> std::convertible_to<std::chrono::milliseconds>;
  record.encode(out);
  typename R::Result;
};

class NetworkService {
 public:
  // Which vendor host the calls go to; the memory service knows one.
  enum class BaseEndpoint { global };

  struct Configuration {
    BaseEndpoint base = BaseEndpoint::global;
  };

  // The vendor's public API address.
  static constexpr std::string_view defaultGlobalURL = "https://api.mistral.ai";
  // The setting that overrides it.
  static constexpr std::string_view baseURLSetting = "LATTIX_MISTRAL_BASE_URL";

  // The address of `base`: the setting when it holds an http(s) URL,
  // else the public default.
  static std::string configuredURL(BaseEndpoint base);

  // A client of `base` at `baseURL`, taking keys from `keys` (which must
  // outlive the client) and logging to `logger`.
  NetworkService(std::shared_ptr<spdlog::logger> logger, BaseEndpoint base = BaseEndpoint::global);
  NetworkService(std::shared_ptr<spdlog::logger> logger, BaseEndpoint base, std::string baseURL,
                 const kyr::ProviderKeyStore& keys);

  const Configuration& configuration() const noexcept { return configuration_; }
  const std::string& baseURL() const noexcept { return baseURL_; }

  // Whether a non-empty vendor key is available to the next call.
  bool hasKey() const;

  // Sends `record` and returns the decoded reply. Throws NetworkError
  // (invalidRequestUrl when no URL can be formed, missingKey when there is
  // no key, invalidResponse for a status outside 200-299), http::TransferError for transport failures and
  // time-outs, platform::json::DecodeError for a reply that does not decode.
  template <NetworkRequest R>
  typename R::Result request(const R& record, RequestOptions options = {}) const {
    if (options.mockData) failWithoutMockData();
    std::string reply = post(R::path, R::timeout, bodyOf(record));
    auto result = platform::json::decode<typename R::Result>(reply);
    logCompleted();
    return result;
  }

 private:
  // The record as compact JSON; a record that cannot be written becomes "{}".
  template <class R>
  static std::string bodyOf(const R& record) {
    try {
      return platform::json::encode(record);
    } catch (const platform::json::EncodeError&) {
      return "{}";
    }
  }

  [[noreturn]] static void failWithoutMockData();
  // Sends one POST and returns the body of a 2xx reply.
  std::string post(std::string_view path, std::chrono::milliseconds timeout, std::string body) const;
  void logCompleted() const;

  Configuration configuration_;
  std::shared_ptr<spdlog::logger> logger_;
  std::string baseURL_;
  const kyr::ProviderKeyStore* keys_;
};

}  // namespace lattix
