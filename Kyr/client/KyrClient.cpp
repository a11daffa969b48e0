#include "Kyr/client/KyrClient.h"

#include "Kyr/home/Text.h"
#include "Kyr/supervisor/StackProbe.h"
#include "Kyr/trust/StackSecret.h"
#include "http/client/Client.h"
#include "http/client/Url.h"
#include "platform/unicode/Utf8.h"

namespace kyr {
namespace {

constexpr std::chrono::seconds kRequestTimeout{5};
constexpr std::size_t kMessageBytes = 300;

bool isLoopbackName(const std::string& host) {
  std::string lower = text::lowercased(host);
  return lower == "127.0.0.1" || lower == "localhost" || lower == "::1" || lower == "[::1]";
}

std::chrono::milliseconds milliseconds(KyrClient::Seconds seconds) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(seconds);
}

// The answer of Quib's node list.
struct NodeList {
  std::vector<KyrLattixNode> nodes;
  static NodeList decode(const platform::json::Decoder& in) {
    return {in.object().required<std::vector<KyrLattixNode>>("nodes")};
  }
};

}  // namespace

KyrClient::KyrClient(StackIdentity identity, KyrHome home, std::optional<KyrConfig> config, Signer sign)
    : identity_(std::move(identity)), home_(std::move(home)), sign_(std::move(sign)) {
  KyrConfig settings = config ? *config : KyrConfig::load(home_);
  quibBaseURL_ = "http://127.0.0.1:" + std::to_string(settings.quibPorts().http);
  lattixBaseURL_ = "http://127.0.0.1:" + std::to_string(settings.lattixPorts().http);
  if (!sign_) {
    sign_ = [identity = identity_, home = home_](http::Request& request) {
      // The secret only ever travels to the IPv4 loopback address.
      if (hostOf(request.url) != std::optional<std::string>("127.0.0.1")) return;
      std::optional<std::string> secret;
      try {
        secret = home.readSecret(identity);
      } catch (const std::exception&) {
        secret.reset();
      }
      if (secret) request.headers.emplace_back(std::string(StackSecret::headerName), *secret);
    };
  }
}

std::optional<std::string> KyrClient::hostOf(std::string_view url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return std::string(host);
}

std::optional<std::string> KyrClient::secretForChallenge() const {
  try {
    return home_.readSecret(identity_);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

KyrClient::Health KyrClient::health(Seconds timeout) const {
  auto secret = secretForChallenge();
  if (!secret) return {};
  auto wait = milliseconds(timeout);
  return {StackProbe::challengeWithBody(http::appendPath(quibBaseURL_, "health"), *secret, identity_, wait).verdict,
          StackProbe::challengeWithBody(http::appendPath(lattixBaseURL_, "health"), *secret, identity_, wait).verdict};
}

KyrClient::LattixHealth KyrClient::lattixHealth(Seconds timeout) const {
  auto secret = secretForChallenge();
  if (!secret) return {};
  auto answer = StackProbe::challengeWithBody(http::appendPath(lattixBaseURL_, "health"), *secret, identity_,
                                              milliseconds(timeout));
  return {answer.verdict, answer.body ? LattixEmbedderState::parse(*answer.body) : std::nullopt};
}

std::string KyrClient::perform(http::Request request) const {
  auto host = hostOf(request.url);
  if (!host) throw KyrClientError::notLoopback("?");
  if (!isLoopbackName(*host)) throw KyrClientError::notLoopback(*host);
  request.timeout = kRequestTimeout;
  sign_(request);
  int status = 0;
  std::string body;
  try {
    http::Response response = http::Client::send(request);
    status = response.status();
    body = response.readAll();
  } catch (const std::exception& error) {
    throw KyrClientError::transport(error.what());
  }
  if (status >= 200 && status <= 299) return body;
  if (status == 401) throw KyrClientError::unauthorized();
  body.resize(std::min(body.size(), kMessageBytes));
  throw KyrClientError::http(status, platform::unicode::repairedUtf8(body));
}

KyrStats KyrClient::stats() const { return get<KyrStats>(http::appendPath(lattixBaseURL_, "v1/stats")); }

std::vector<KyrLattixNode> KyrClient::lattixs() const {
  return get<NodeList>(http::appendPath(quibBaseURL_, "v1/lattixs")).nodes;
}

}  // namespace kyr
