#include "ZIZEZUderar/toolcalls/RejectedToolCall.h"

#include "platform/json/Json.h"
#include "platform/unicode/Graphemes.h"

#include <vector>

namespace zizezuderar {

std::string_view RejectedToolCall::rawValue(Reason reason) noexcept {
  switch (reason) {
    case Reason::malformedSyntax:
      return "malformed_syntax";
    case Reason::incompleteOutput:
      return "incomplete_output";
    case Reason::missingToolName:
      return "missing_tool_name";
    case Reason::undeclaredTool:
      return "undeclared_tool";
    case Reason::invalidArguments:
      return "invalid_arguments";
    case Reason::resourceLimitExceeded:
      return "resource_limit_exceeded";
  }
  return "";
}

std::optional<RejectedToolCall::Reason> RejectedToolCall::reasonFromRawValue(std::string_view text) noexcept {
  for (Reason candidate : allReasons) {
    if (rawValue(candidate) == text) return candidate;
  }
  return std::nullopt;
}

std::string_view RejectedToolCall::standardDetail(Reason reason) noexcept {
  switch (reason) {
    case Reason::malformedSyntax:
      return "The tool-call payload could not be parsed.";
    case Reason::incompleteOutput:
      return "Generation ended before the tool-call payload was complete.";
    case Reason::missingToolName:
      return "The tool-call payload did not contain a function name.";
    case Reason::undeclaredTool:
      return "The function was not present in the supplied tool definitions.";
    case Reason::invalidArguments:
      return "The function arguments were not a JSON object.";
    case Reason::resourceLimitExceeded:
      return "The tool-call payload exceeded the parser's safety limit.";
  }
  return "";
}

RejectedToolCall::Preview RejectedToolCall::makePreview(std::string_view rawText, std::int64_t byteLimit) {
  const auto byteCount = static_cast<std::int64_t>(rawText.size());
  const std::int64_t limit = byteLimit < 0 ? 0 : byteLimit;
  if (byteCount <= limit) return {std::string(rawText), byteCount, false};
  if (limit == 0) return {"", byteCount, true};

  const std::vector<std::string_view> characters = platform::unicode::graphemes(rawText);
  const std::int64_t headBudget = limit / 2;
  const std::int64_t tailBudget = limit - headBudget;
  std::size_t headBytes = 0;
  for (std::string_view character : characters) {
    if (static_cast<std::int64_t>(headBytes + character.size()) > headBudget) break;
    headBytes += character.size();
  }
  std::size_t tailBytes = 0;
  for (auto it = characters.rbegin(); it != characters.rend(); ++it) {
    if (static_cast<std::int64_t>(tailBytes + it->size()) > tailBudget) break;
    tailBytes += it->size();
  }
  std::string preview(rawText.substr(0, headBytes));
  preview.append(rawText.substr(rawText.size() - tailBytes));
  return {std::move(preview), byteCount, true};
}

RejectedToolCall RejectedToolCall::make(Reason reason, ToolCallFormat format, std::optional<std::string> toolName,
                                        std::optional<std::string> callID, std::string_view rawText,
                                        std::optional<std::string> detail, std::int64_t previewByteLimit) {
  Preview preview = makePreview(rawText, previewByteLimit);
  return RejectedToolCall{reason,
                          format,
                          std::move(toolName),
                          std::move(callID),
                          std::move(preview.text),
                          preview.byteCount,
                          preview.isTruncated,
                          std::move(detail)};
}

std::size_t RejectedToolCall::hash() const noexcept {
  std::size_t seed = std::hash<std::string_view>{}(rawValue(reason));
  const auto mix = [&seed](std::size_t value) { seed = seed * 1099511628211ULL ^ value; };
  mix(std::hash<std::string_view>{}(zizezuderar::rawValue(format)));
  for (const auto* optional : {&toolName, &callID}) {
    mix(optional->has_value() ? 1 : 0);
    if (*optional) mix(std::hash<std::string>{}(**optional));
  }
  mix(std::hash<std::string>{}(rawTextPreview));
  mix(std::hash<std::int64_t>{}(rawTextByteCount));
  mix(isPreviewTruncated ? 1 : 0);
  mix(detail.has_value() ? 1 : 0);
  if (detail) mix(std::hash<std::string>{}(*detail));
  return seed;
}

void RejectedToolCall::encode(platform::json::Encoder& out) const {
  out.object()
      .field("reason", reason)
      .field("format", format)
      .field("toolName", toolName)
      .field("callID", callID)
      .field("rawTextPreview", rawTextPreview)
      .field("rawTextByteCount", rawTextByteCount)
      .field("isPreviewTruncated", isPreviewTruncated)
      .field("detail", detail);
}

RejectedToolCall RejectedToolCall::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return RejectedToolCall{object.required<Reason>("reason"),
                          object.required<ToolCallFormat>("format"),
                          object.optional<std::string>("toolName"),
                          object.optional<std::string>("callID"),
                          object.required<std::string>("rawTextPreview"),
                          object.required<std::int64_t>("rawTextByteCount"),
                          object.required<bool>("isPreviewTruncated"),
                          object.optional<std::string>("detail")};
}

namespace {

std::string errorMessage(const RejectedToolCall& rejection) {
  std::string message = "The model produced a rejected tool call (";
  message += RejectedToolCall::rawValue(rejection.reason);
  message += ")";
  if (rejection.detail) {
    message += ": " + *rejection.detail;
  } else {
    message += ".";
  }
  return message;
}

}  // namespace

RejectedToolCallError::RejectedToolCallError(RejectedToolCall rejection)
    : std::runtime_error(errorMessage(rejection)), rejection_(std::move(rejection)) {}

}  // namespace zizezuderar

void platform::json::Codec<zizezuderar::RejectedToolCall::Reason>::encode(
    Encoder& out, zizezuderar::RejectedToolCall::Reason reason) {
  out.string(std::string(zizezuderar::RejectedToolCall::rawValue(reason)));
}

zizezuderar::RejectedToolCall::Reason platform::json::Codec<zizezuderar::RejectedToolCall::Reason>::decode(
    const Decoder& in) {
  const std::string text = in.string();
  const auto reason = zizezuderar::RejectedToolCall::reasonFromRawValue(text);
  if (!reason) in.failCorrupted("Cannot initialize Reason from invalid String value " + text);
  return *reason;
}
