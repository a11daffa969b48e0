// Reading configuration files that are JSON5 rather than strict JSON.
//
// Model folders are written by many tools, and some of their config.json
// files carry comments, trailing commas, single-quoted strings, bare keys,
// hexadecimal numbers, numbers such as .5, 5. or +5, and the words Infinity
// and NaN. `json5ToJSON` rewrites such text as strict JSON in one pass, so
// that the tree's JSON codec (platform/json) parses and decodes it:
//
//   - comments and the extra JSON5 white space become one blank;
//   - a comma followed by "}" or "]" is dropped;
//   - bare keys and single-quoted strings become double-quoted strings, with
//     JSON5's escapes (\x41, \v, \0, \', escaped line breaks) rewritten;
//   - hexadecimal and sign-led or dot-led numbers become plain decimals;
//   - Infinity, -Infinity and NaN become the strings "inf", "-inf" and
//     "nan", which the JSON5 decoder's read options take as numbers.
//
// Strict JSON passes through unchanged in meaning. Anything that is not
// JSON5 either fails here or comes out as text that the JSON parser refuses;
// both are DecodeError (dataCorrupted, "The given data was not valid
// JSON: ..."). The functions hold no state and may be called from any thread.
#pragma once

#include "platform/json/Json.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace zizezuderar {

// The strict JSON text of a JSON5 document.
std::string json5ToJSON(std::string_view text);

// A decoder of JSON documents: strict JSON by default, JSON5 when made by
// `json5()`. Model factories read config.json and generation_config.json
// with the JSON5 decoder; a few loaders read strict JSON on purpose.
class JSONDecoder {
 public:
  JSONDecoder() = default;
  static JSONDecoder json5();

  bool allowsJSON5() const noexcept { return allowsJSON5_; }
  const platform::json::ReadOptions& options() const noexcept { return options_; }

  // Parses one document. Throws DecodeError (dataCorrupted) for text that is
  // not a document of the decoder's kind.
  nlohmann::json parse(std::string_view text) const;

  // Parses and decodes one document as T; throws DecodeError naming the
  // coding path of the first faulty value.
  template <class T>
  T decode(std::string_view text) const {
    nlohmann::json document = parse(text);
    return platform::json::decodeDocument<T>(document, options_);
  }

 private:
  bool allowsJSON5_ = false;
  platform::json::ReadOptions options_;
};

}  // namespace zizezuderar
