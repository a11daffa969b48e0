// Reading "<tool_call>" frames and the XML-like function payloads some
// dialects put inside them:
//
//   <function=NAME>
//   <parameter=PARAM>VALUE</parameter> ...
//   </function>
//
// QwenXMLPayloadScanner tells a streaming caller whether such a payload is
// complete, malformed or still arriving. ToolCallFrameScanner finds where a
// frame ends in a growing buffer, so that an end tag written inside a JSON
// string or a parameter value does not end the frame, and tells whether a
// marker can have arrived with the bytes just appended.
//
// Positions are byte offsets into the text given. Whitespace is any
// character with the Unicode whitespace property. Pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZIZEZUderar/toolcalls/ToolCall.h"

namespace zizezuderar {

class QwenXMLPayloadScanner {
 public:
  struct Payload {
    std::string name;
    // In order of appearance, duplicates kept; values untrimmed.
    std::vector<std::pair<std::string, std::string>> parameters;
    // Just past "</function>", or the end of the text when a missing
    // function end was allowed.
    std::size_t end = 0;

    // The call with each value (one leading and one trailing line feed
    // removed) typed by the tool's schema for that parameter; a later
    // duplicate wins. No identifier; the name is not checked.
    ToolCall toolCall(const ToolList& tools) const;
  };

  struct ScanResult {
    enum class Kind { complete, malformed, needMore };
    Kind kind;
    Payload payload;  // complete only
    // malformed: where the malformed text ends; a caller may skip to it.
    std::size_t consumed = 0;
  };

  // `text` should begin with "<function=". With `allowMissingFunctionClose`,
  // a text that ends after its last parameter counts as complete.
  static ScanResult scan(std::string_view text, bool allowMissingFunctionClose);

  // The call of a payload that is complete and followed by nothing but
  // whitespace.
  static std::optional<ToolCall> parseCanonical(std::string_view text, const ToolList& tools,
                                                bool allowMissingFunctionClose);

  // The payload between the tags, trimmed; nothing when text follows the
  // end tag.
  static std::optional<std::string> framedPayload(std::string_view text, const std::optional<std::string>& startTag,
                                                  const std::optional<std::string>& endTag);
};

class ToolCallFrameScanner {
 public:
  // The offset just past the end tag of the "<tool_call>" frame that
  // `buffer` begins with; nothing while the end is not known (or when the
  // buffer does not begin with a frame).
  static std::optional<std::size_t> frameEnd(std::string_view buffer);

  // Whether `marker` can have arrived with the last `appendedByteCount`
  // bytes of `buffer`: it occurs within the buffer's last (appended + marker
  // length - 1) bytes, or anywhere when the buffer is no longer than that.
  static bool markerMayHaveArrived(std::string_view marker, std::string_view buffer, std::size_t appendedByteCount);
};

}  // namespace zizezuderar
