#include "http/server/Response.h"

#include "http/server/HttpError.h"
#include "platform/json/Json.h"

#include <boost/beast/http/status.hpp>
#include <nlohmann/json.hpp>

namespace http::server {

Response Response::json(std::string body, unsigned status) {
  Response response;
  response.status = status;
  response.headers.set("Content-Type", "application/json");
  response.body = std::move(body);
  return response;
}

Response Response::text(std::string body, unsigned status) {
  Response response;
  response.status = status;
  response.headers.set("Content-Type", "text/plain; charset=utf-8");
  response.body = std::move(body);
  return response;
}

Response Response::empty(unsigned status) {
  Response response;
  response.status = status;
  return response;
}

Response Response::eventStream(std::function<void(EventStream&)> producer) {
  Response response;
  response.headers.set("Content-Type", "text/event-stream");
  response.headers.set("Cache-Control", "no-cache");
  response.events = std::move(producer);
  return response;
}

Response Response::error(unsigned status, std::string_view message) {
  const nlohmann::json body = {{"error", {{"message", message}}}};
  return json(platform::json::encode(body), status);
}

Response responseForError(std::exception_ptr error, const std::function<void(std::string_view)>& unexpected) {
  try {
    std::rethrow_exception(error);
  } catch (const HttpError& refusal) {
    return Response::error(refusal.status(), refusal.what());
  } catch (const platform::json::DecodeError& undecodable) {
    return Response::error(400, undecodable.what());
  } catch (const std::exception& failure) {
    if (unexpected) unexpected(failure.what());
  } catch (...) {
    if (unexpected) unexpected("unknown exception");
  }
  return Response::error(500, reasonPhrase(500));
}

std::string_view reasonPhrase(unsigned status) noexcept {
  const auto reason = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(status));
  if (boost::beast::http::int_to_status(status) == boost::beast::http::status::unknown) return "Unknown";
  return {reason.data(), reason.size()};
}

}  // namespace http::server
