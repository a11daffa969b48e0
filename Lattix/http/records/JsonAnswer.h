// Answers of the memory service's routes: a record written as compact JSON
// (members in the record's order, absent optionals left out, "/" escaped as
// "\/", dates in ISO 8601), status 200, Content-Type
// "application/json; charset=utf-8"; and the reading of request bodies with
// the same conventions.
#pragma once

#include "Lattix/http/routes/LattixRequestContext.h"
#include "http/server/Request.h"
#include "http/server/Response.h"
#include "platform/json/Json.h"

namespace lattix {

template <class Record>
http::server::Response jsonAnswer(const Record& record) {
  http::server::Response response = http::server::Response::json(platform::json::encode(record, LattixRequestContext::responseEncoding()));
  response.headers.set("Content-Type", "application/json; charset=utf-8");
  return response;
}

// The body as Record; a body that does not decode throws
// platform::json::DecodeError, which the server answers with 400 and the
// decoder's message.
template <class Record>
Record decodeBody(const http::server::Request& request) {
  return platform::json::decode<Record>(request.body, LattixRequestContext::requestDecoding());
}

}  // namespace lattix
