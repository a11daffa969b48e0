// Recovery of tool calls that a model wrote in another dialect than its own:
// a "<tool_call>" frame around a JSON call object or an XML-like function,
// a "<|tool_call>" frame around a Gemma call, a bare "<function=" payload,
// or a "[TOOL_CALLS]" call. The tool-call processor asks it about whole
// payloads of its own that its dialect's parser refused (a complete frame,
// the residue at the end of the stream). Every call it recovers names a
// declared tool, and each one adds a ToolCallRecoveryEvent to `events`,
// which the owner reads and empties.
//
// Made only when tools are given with at least one declared name; with the
// `disabled` policy it recovers nothing. Owned by one processor.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZIZEZUderar/toolcalls/GemmaFunctionParser.h"
#include "ZIZEZUderar/toolcalls/ToolCallPolicy.h"
#include "ZIZEZUderar/toolcalls/XMLFunctionParsers.h"

namespace zizezuderar {

class TextToolCallRecoveryScanner {
 public:
  static std::optional<TextToolCallRecoveryScanner> make(ToolCallFormat primaryFormat, ToolCallRecoveryPolicy policy,
                                                         ToolList tools,
                                                         const std::optional<std::set<std::string>>& allowedToolNames);

  // The first allowed call of a complete payload, trying "<tool_call>",
  // "<|tool_call>", "<function=" and "[TOOL_CALLS]" in that order (frames
  // without their closing marker only under the permissive policy).
  std::optional<ToolCall> recoverCompletePayload(std::string_view text, bool atEOS);
  // The calls of the residue at the end of the stream: every "[TOOL_CALLS]"
  // call when there is one, else the one complete payload.
  std::vector<ToolCall> recoverEOSPayloads(std::string_view text);

  // "[TOOL_CALLS]" NAME ["[CALL_ID]" ID] ["[ARGS]"] {object}, for a declared
  // name (and `expectedName` when given).
  std::optional<ToolCall> parseMistralStyle(std::string_view text,
                                            const std::optional<std::string>& expectedName) const;

  std::vector<ToolCallRecoveryEvent> takeEvents();

 private:
  TextToolCallRecoveryScanner(ToolCallFormat primaryFormat, ToolCallRecoveryPolicy policy, ToolList tools,
                              std::set<std::string> allowedToolNames);

  void record(const ToolCall& call, ToolCallRecoveryEvent::Dialect dialect, bool atEOS);

  ToolCallFormat primaryFormat_;
  ToolCallRecoveryPolicy policy_;
  ToolList tools_;
  std::set<std::string> allowedToolNames_;
  Qwen35ToolCallParser framedParser_{"<tool_call>", "</tool_call>"};
  GemmaFunctionParser gemmaParser_{"<|tool_call>", "<tool_call|>", "<|\"|>"};
  std::vector<ToolCallRecoveryEvent> events_;
};

}  // namespace zizezuderar
