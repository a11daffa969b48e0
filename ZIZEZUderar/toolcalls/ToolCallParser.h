// The contract every tool-call dialect parser implements, so that the
// streaming extractor and the recovery of calls written in another dialect
// can drive any dialect the same way.
//
// A parser only reads text: it keeps no state, never throws, and does not
// decide whether a call is acceptable (whether its name is declared or its
// arguments fit the tool's schema); its caller does. A refused text is an
// absent result. Parsers are immutable and may be shared between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZIZEZUderar/toolcalls/JSONValue.h"
#include "ZIZEZUderar/toolcalls/ToolCall.h"

namespace zizezuderar {

class ToolCallParser {
 public:
  virtual ~ToolCallParser() = default;

  // The marker that opens a call (never empty when present), and the one
  // that closes it; absent when the dialect has none.
  virtual std::optional<std::string> startTag() const = 0;
  virtual std::optional<std::string> endTag() const = 0;
  // The dialect's models may also write a call as a bare JSON object.
  virtual bool supportsBareJSON() const { return false; }
  // ... or as a declared tool's name directly followed by a JSON object.
  virtual bool supportsMarkerlessNamedJSON() const { return false; }

  // One call out of `content`, which may begin with the start tag, end with
  // the end tag and carry surrounding whitespace; nothing when the text holds
  // no call this parser can read.
  virtual std::optional<ToolCall> parse(std::string_view content, const ToolList& tools) const = 0;

  // Every call in the text buffered when generation ended, in text order.
  // By default the text is cut at every start tag and each non-empty piece
  // (the text before the first tag included) is parsed on its own; without a
  // start tag the whole text is parsed once.
  virtual std::vector<ToolCall> parseEOS(std::string_view text, const ToolList& tools) const;
};

}  // namespace zizezuderar
