// Writing whole answers.

#include "http/server/detail/Connection.h"
#include "http/server/detail/ResponseHead.h"

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using boost::beast::error_code;

namespace http::server::detail {

asio::awaitable<bool> Connection::writeResponse(Response& response, unsigned version, bool closeAfter) {
  bhttp::response<bhttp::string_body> message;
  fillHead(message, response, version, core_.options.serverName);
  if (!forbidsBody(response.status)) message.body() = std::move(response.body);
  message.keep_alive(!closeAfter);
  message.prepare_payload();
  error_code ec;
  co_await bhttp::async_write(stream_, message, into(ec));
  co_return !ec;
}

}  // namespace http::server::detail
