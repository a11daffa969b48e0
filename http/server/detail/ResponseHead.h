#pragma once

// The head of an answer as it goes out: status, version, the response's
// fields and the server's name. Shared by the connection's writers.

#include "http/server/Response.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>

#include <string>

namespace http::server::detail {

// Status codes whose answers never carry a body.
inline bool forbidsBody(unsigned status) { return status < 200 || status == 204 || status == 304; }

template <class Head>
void fillHead(Head& head, const Response& response, unsigned version, const std::string& serverName) {
  head.result(response.status);
  if (boost::beast::http::int_to_status(response.status) == boost::beast::http::status::unknown) head.reason("Unknown");
  head.version(version);
  for (const auto& [name, value] : response.headers) head.insert(name, value);
  if (!serverName.empty()) head.set(boost::beast::http::field::server, serverName);
}

}  // namespace http::server::detail
