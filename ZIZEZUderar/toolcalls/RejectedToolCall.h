// A tool call that was meant but cannot become a valid ToolCall: why, in
// which dialect, for which function and call identifier where these could be
// read, with a bounded preview of the raw text. Tool-call producers emit it
// instead of dropping the text or passing it on as answer text.
//
// Immutable values, freely copied between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"
#include "platform/json/CodecFwd.h"

namespace zizezuderar {

struct RejectedToolCall {
  enum class Reason {
    malformedSyntax,
    incompleteOutput,
    missingToolName,
    undeclaredTool,
    invalidArguments,
    resourceLimitExceeded,
  };
  static constexpr std::array<Reason, 6> allReasons{Reason::malformedSyntax,  Reason::incompleteOutput,
                                                    Reason::missingToolName,  Reason::undeclaredTool,
                                                    Reason::invalidArguments, Reason::resourceLimitExceeded};
  static std::string_view rawValue(Reason reason) noexcept;
  static std::optional<Reason> reasonFromRawValue(std::string_view rawValue) noexcept;
  // The one-sentence explanation every producer puts into `detail`.
  static std::string_view standardDetail(Reason reason) noexcept;

  static constexpr std::int64_t defaultPreviewByteLimit = 32768;

  struct Preview {
    std::string text;
    std::int64_t byteCount = 0;
    bool isTruncated = false;
  };
  // The whole text when it fits `byteLimit` UTF-8 bytes; otherwise the
  // longest head of whole characters within half the limit (rounded down)
  // directly followed by the longest tail within the other half. A negative
  // limit counts as 0.
  static Preview makePreview(std::string_view rawText, std::int64_t byteLimit);

  // Builds the preview fields from the whole raw text.
  static RejectedToolCall make(Reason reason, ToolCallFormat format, std::optional<std::string> toolName,
                               std::optional<std::string> callID, std::string_view rawText,
                               std::optional<std::string> detail,
                               std::int64_t previewByteLimit = defaultPreviewByteLimit);

  Reason reason = Reason::malformedSyntax;
  ToolCallFormat format = ToolCallFormat::json;
  std::optional<std::string> toolName;
  std::optional<std::string> callID;
  std::string rawTextPreview;
  std::int64_t rawTextByteCount = 0;
  bool isPreviewTruncated = false;
  std::optional<std::string> detail;

  bool operator==(const RejectedToolCall&) const = default;
  std::size_t hash() const noexcept;

  // One flat object; absent optionals are left out, and decoding takes the
  // preview as it stands.
  void encode(platform::json::Encoder& out) const;
  static RejectedToolCall decode(const platform::json::Decoder& in);
};

// A turn failed because the model produced a rejected tool call.
class RejectedToolCallError : public std::runtime_error {
 public:
  explicit RejectedToolCallError(RejectedToolCall rejection);
  const RejectedToolCall& rejection() const noexcept { return rejection_; }
  bool operator==(const RejectedToolCallError& other) const { return rejection_ == other.rejection_; }

 private:
  RejectedToolCall rejection_;
};

}  // namespace zizezuderar

template <>
struct platform::json::Codec<zizezuderar::RejectedToolCall::Reason> {
  static void encode(Encoder& out, zizezuderar::RejectedToolCall::Reason reason);
  static zizezuderar::RejectedToolCall::Reason decode(const Decoder& in);
};
