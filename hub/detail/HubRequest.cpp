#include "hub/detail/HubRequest.h"

#include "hub/HubError.h"

namespace hub::detail {
namespace {

constexpr int maximumRedirects = 5;

// "scheme://host[:port]" of an absolute URL, or empty.
std::string_view originOf(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const auto pathStart = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, pathStart);
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string hostOf(std::string_view endpoint) {
  const auto origin = originOf(endpoint);
  const auto scheme = origin.find("://");
  return std::string(scheme == std::string_view::npos ? endpoint : origin.substr(scheme + 3));
}

}  // namespace

http::Response getFromHub(const HubClient::Settings& settings, std::string url, std::string_view subject) {
  const std::string endpointOrigin(originOf(settings.endpoint));
  for (int redirects = 0;; ++redirects) {
    http::Request request;
    request.url = url;
    request.timeout = settings.timeout;
    if (settings.token && originOf(url) == endpointOrigin) {
      request.headers.emplace_back("Authorization", "Bearer " + *settings.token);
    }
    http::Response response = http::Client::send(request);
    const int status = response.status();
    if (status >= 200 && status < 300) return response;
    if (isRedirect(status) && redirects < maximumRedirects) {
      const auto location = response.header("Location");
      if (location && (location->starts_with("https://") || location->starts_with("http://"))) {
        url = *location;
        continue;
      }
      if (location && location->starts_with("/") && !location->starts_with("//")) {
        url = std::string(originOf(url)) + *location;
        continue;
      }
      throw HubError(HubError::Kind::invalidResponse,
                     "The hub at " + hostOf(settings.endpoint) + " redirected " + std::string(subject) + " to an unusable location.",
                     status);
    }
    const std::string host = hostOf(settings.endpoint);
    if (status == 401 || status == 403) {
      throw HubError(HubError::Kind::authorizationRequired,
                     "Authorization is required for " + std::string(subject) + " on " + host + ".", status);
    }
    if (status == 404) {
      throw HubError(HubError::Kind::notFound, std::string(subject) + " was not found on " + host + ".", status);
    }
    throw HubError(HubError::Kind::httpStatus,
                   "The hub at " + host + " answered " + std::to_string(status) + " for " + std::string(subject) + ".",
                   status);
  }
}

}  // namespace hub::detail
