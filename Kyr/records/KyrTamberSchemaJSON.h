// The JSON Schema (draft 2020-12) of a phone companion note once filed: a
// "kyr-record/1" envelope in the phone app's lane whose payload is the
// note's JSON form. It documents the contract for readers of those records;
// the stack itself does not validate envelopes against it.
//
// Stateless; safe from any thread.
#pragma once

#include "Kyr/home/KyrJSONValue.h"

#include <string>
#include <vector>

namespace kyr {

struct KyrTamberSchemaJSON {
  KyrTamberSchemaJSON() = delete;

  // The schema, built afresh on each call.
  static KyrJSONValue note();
  // note() as pretty-printed JSON, keys sorted, "/" unescaped, followed by
  // one line feed (the line feed alone should writing fail).
  static std::string noteJSON();

  // {"type": "string"}
  static const KyrJSONValue& string();
  // {"type": "string", "format": "date-time"}
  static const KyrJSONValue& dateTime();
  // A JSON array of the given strings, in order.
  static KyrJSONValue strings(const std::vector<std::string>& values);
};

}  // namespace kyr
