// The message with which a JSON body fails to decode as a record of the
// chat service's API, for tests that check the four decoding messages.
#pragma once

#include "Quib/api/ApiCoding.h"
#include "platform/json/Errors.h"
#include "platform/json/Json.h"

#include <string>
#include <string_view>

namespace quib::testing {

// The DecodeError's message, or "decoded" when the body decodes.
template <class Record>
std::string decodeFailure(std::string_view body,
                          const platform::json::ReadOptions& options = ApiCoding::requestDecoding()) {
  try {
    platform::json::decode<Record>(body, options);
    return "decoded";
  } catch (const platform::json::DecodeError& error) {
    return error.what();
  }
}

// The record written with the service's response encoder.
template <class Record>
std::string answerJSON(const Record& record) {
  return platform::json::encode(record, ApiCoding::responseEncoding());
}

// The body read with the service's request decoder.
template <class Record>
Record readBody(std::string_view body) {
  return platform::json::decode<Record>(body, ApiCoding::requestDecoding());
}

}  // namespace quib::testing
