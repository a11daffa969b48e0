// How the chat service's HTTP API reads request bodies and writes answers,
// and the one conversion that turns a route's result record into its HTTP
// answer.
//
// Request bodies are JSON with ISO 8601 dates and binary values as Base64
// text; a body that does not decode throws platform::json::DecodeError,
// which the HTTP server answers with 400 and the decoder's message. Answers
// are compact JSON in the record's own key order, "/" written as "\/",
// dates as ISO 8601 text (UTC, whole seconds), absent optionals left out;
// a number that is not finite cannot be written, so the conversion throws
// platform::json::EncodeError and the server answers 500 with its error
// body. Every call makes its own options and buffers: safe from any thread.
#pragma once

#include "http/server/Request.h"
#include "http/server/Response.h"
#include "platform/json/Json.h"

#include <string>

namespace quib {

struct ApiCoding {
  // The service's request decoder: ISO 8601 dates.
  static const platform::json::ReadOptions& requestDecoding();
  // The realtime channel's frames: dates as seconds since 2001-01-01T00:00:00Z.
  static const platform::json::ReadOptions& realtimeDecoding();
  // The service's response encoder: compact, ISO 8601 dates, non-finite
  // numbers refused.
  static const platform::json::WriteOptions& responseEncoding();
};

// The body as Record, read with the service's request decoder.
template <class Record>
Record decodeBody(const http::server::Request& request) {
  return platform::json::decode<Record>(request.body, ApiCoding::requestDecoding());
}

// The answer for a route's result record: status 200, Content-Type
// "application/json; charset=utf-8" and the record's JSON as the body (the
// server adds Content-Length). Throws platform::json::EncodeError when the
// record holds a number JSON cannot hold; nothing is answered from it then.
template <class Record>
http::server::Response routeAnswer(const Record& record) {
  http::server::Response response;
  response.headers.set("Content-Type", "application/json; charset=utf-8");
  response.body = platform::json::encode(record, ApiCoding::responseEncoding());
  return response;
}

}  // namespace quib
