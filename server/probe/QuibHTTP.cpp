#include "server/probe/QuibHTTP.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <utility>

#include "http/client/Url.h"
#include "platform/unicode/Utf8.h"
#include "server/probe/ProbeError.h"
#include "server/probe/records/Decoding.h"

namespace server::probe {
namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(900);

bool isSuccess(int status) { return status >= 200 && status <= 299; }

http::Request makeRequest(const QuibHTTP& client, const std::string& path, const std::string& method,
                          const std::optional<std::string>& body, bool streaming) {
  http::Request request;
  request.method = method;
  request.url = http::appendPath(client.base(), path);
  request.timeout = kRequestTimeout;
  if (client.token()) request.headers.emplace_back("Authorization", "Bearer " + *client.token());
  if (client.secret()) request.headers.emplace_back("X-Morvane-Secret", *client.secret());
  if (body) request.headers.emplace_back("Content-Type", "application/json");
  if (streaming) request.headers.emplace_back("Accept", "text/event-stream");
  request.body = body;
  return request;
}

}  // namespace

QuibHTTP::QuibHTTP(std::string base, std::optional<std::string> token, std::optional<std::string> secret)
    : base_(std::move(base)), token_(std::move(token)), secret_(std::move(secret)) {}

std::string QuibHTTP::data(const std::string& path, const std::string& method,
                           const std::optional<std::string>& body) const {
  http::Response response = http::Client::send(makeRequest(*this, path, method, body, false));
  std::string bytes = response.readAll();
  if (!isSuccess(response.status())) {
    throw ProbeError::http(response.status(), path, platform::unicode::utf8OrEmpty(bytes));
  }
  return bytes;
}

QuibHTTP::SignIn QuibHTTP::signIn(const std::string& email, const std::string& password) const {
  const nlohmann::json credentials = {{"email", email}, {"password", password}};
  const std::string reply = data("v1/auth/sign-in", "POST", credentials.dump());
  return decodeSignIn(reply);
}

EventStream QuibHTTP::events(const std::string& path, const std::string& body) const {
  http::Response response = http::Client::send(makeRequest(*this, path, "POST", body, true));
  if (!isSuccess(response.status())) {
    std::string joined;
    while (auto line = response.readLine()) joined += *line;
    throw ProbeError::http(response.status(), path, joined);
  }
  return EventStream(std::move(response));
}

}  // namespace server::probe
