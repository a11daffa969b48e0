#include "Kyr/supervisor/StackProbe.h"

#include "Kyr/trust/StackSecret.h"
#include "http/client/Client.h"

namespace kyr {

StackProbe::Answer StackProbe::challengeWithBody(const std::string& url, std::string_view secret,
                                                 const std::optional<StackIdentity>& identity,
                                                 std::chrono::milliseconds timeout) {
  std::string nonce = StackSecret::nonce();
  http::Request request;
  request.url = url;
  request.timeout = timeout;
  for (auto& [name, value] : StackChallenge::headers(nonce, identity)) request.headers.emplace_back(name, value);
  try {
    http::Response response = http::Client::send(request);
    int status = response.status();
    std::string body = response.readAll();
    return {StackChallenge::verdict(status, body, nonce, secret, identity), std::move(body)};
  } catch (const std::exception&) {
    return {StackVerdict::down(), std::nullopt};
  }
}

StackProbe::Answer StackProbe::challengeWithBody(const LaunchSpec& spec, std::string_view secret,
                                                 std::chrono::milliseconds timeout) {
  return challengeWithBody(spec.healthURL(), secret, spec.challenge, timeout);
}

StackVerdict StackProbe::challenge(const LaunchSpec& spec, std::string_view secret, std::chrono::milliseconds timeout) {
  return challengeWithBody(spec, secret, timeout).verdict;
}

}  // namespace kyr
