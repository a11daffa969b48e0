#include "ZIZEZUderar/toolcalls/HarmonyFrames.h"

#include "ZIZEZUderar/toolcalls/ToolArgumentNormalization.h"
#include "ZIZEZUderar/toolcalls/ToolSchemaValidator.h"
#include "ZIZEZUderar/toolcalls/ToolValueHelpers.h"
#include "platform/ids/Uuid.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/CharacterCategory.h"

#include <algorithm>

namespace zizezuderar {

namespace {

using platform::unicode::trimWhitespace;
constexpr std::size_t npos = std::string_view::npos;

// The first piece of `text` split at whitespace and any of `separators`.
std::string firstWord(std::string_view text, std::string_view separators) {
  std::string word;
  for (const auto& codePoint : platform::unicode::codePoints(text)) {
    const bool splits = platform::unicode::isWhitespace(codePoint.value) ||
                        (codePoint.value >= 0 && codePoint.value < 0x80 &&
                         separators.find(static_cast<char>(codePoint.value)) != npos);
    if (splits) {
      if (!word.empty()) break;
      continue;
    }
    word.append(codePoint.bytes);
  }
  return word;
}

std::optional<std::string> recipientIn(std::string_view text) {
  for (std::size_t at = text.find("to="); at != npos; at = text.find("to=", at + 1)) {
    if (at != 0) {
      const auto before = platform::unicode::codePoints(text.substr(at > 4 ? at - 4 : 0, at > 4 ? 4 : at));
      if (before.empty() || !platform::unicode::isWhitespace(before.back().value)) continue;
    }
    std::string_view rest = text.substr(at + 3);
    if (const std::size_t constrain = rest.find("<|constrain|>"); constrain != npos) rest = rest.substr(0, constrain);
    const std::string word = firstWord(trimWhitespace(rest), "<>");
    if (word.empty()) return std::nullopt;
    return word;
  }
  return std::nullopt;
}

std::optional<std::string> constrainIn(std::string_view text) {
  const std::size_t at = text.find("<|constrain|>");
  if (at == npos) return std::nullopt;
  const std::string word = firstWord(trimWhitespace(text.substr(at + 13)), "<");
  if (word.empty()) return std::nullopt;
  return word;
}

std::string lowercaseCallID() {
  std::string hex = platform::ids::Uuid::random().text();
  hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
  return "call_" + platform::unicode::lowercased(hex);
}

}  // namespace

HarmonyHeader HarmonyHeader::parse(std::string_view input) {
  const std::string_view text = trimWhitespace(input);
  const std::size_t marker = text.rfind("<|channel|>");
  const std::string_view prefix = marker == npos ? text : text.substr(0, marker);
  const std::string_view channelPart = marker == npos ? std::string_view() : text.substr(marker + 11);
  HarmonyHeader header;
  const std::string word = firstWord(channelPart, "<");
  if (word == "analysis") {
    header.channel = HarmonyChannel::analysis;
  } else if (word == "commentary") {
    header.channel = HarmonyChannel::commentary;
  } else if (word == "final") {
    header.channel = HarmonyChannel::final;
  } else {
    header.channel = HarmonyChannel::other;
    if (!word.empty()) header.rawChannel = word;
  }
  header.recipient = recipientIn(channelPart);
  if (!header.recipient) header.recipient = recipientIn(prefix);
  header.constrain = constrainIn(channelPart);
  if (!header.constrain) header.constrain = constrainIn(prefix);
  return header;
}

std::optional<HarmonyFrameParser> HarmonyFrameParser::make(std::shared_ptr<const Tokenizer> tokenizer) {
  HarmonyFrameParser parser;
  TokenId* fields[] = {&parser.start_, &parser.channel_, &parser.message_, &parser.end_,
                       &parser.call_,  &parser.return_,  &parser.constrain_};
  const char* names[] = {"<|start|>", "<|channel|>", "<|message|>", "<|end|>", "<|call|>", "<|return|>",
                         "<|constrain|>"};
  std::set<TokenId> distinct;
  for (std::size_t i = 0; i < 7; ++i) {
    const auto id = tokenizer->singleTokenID(names[i]);
    if (!id) return std::nullopt;
    *fields[i] = *id;
    distinct.insert(*id);
  }
  if (distinct.size() != 7) return std::nullopt;
  parser.tokenizer_ = std::move(tokenizer);
  return parser;
}

HarmonyFrame HarmonyFrameParser::closeFrame(HarmonyTerminator terminator) {
  HarmonyFrame frame{std::move(header_), std::move(payload_), terminator};
  header_ = HarmonyHeader{};
  payload_.clear();
  state_ = State::idle;
  return frame;
}

std::vector<HarmonyParseStep> HarmonyFrameParser::push(TokenId token) {
  const bool opener = token == start_ || token == channel_;
  const bool terminator = token == end_ || token == call_ || token == return_;
  switch (state_) {
    case State::idle:
      if (opener) {
        state_ = State::header;
        headerTokens_ = {token};
      } else if (!terminator && token != message_ && token != constrain_) {
        state_ = State::body;
        header_ = HarmonyHeader{};
        payload_ = {token};
        return {{HarmonyParseStep::Payload{header_, token}}};
      }
      return {{HarmonyParseStep::Consumed{}}};
    case State::header:
      if (token == message_) {
        header_ = HarmonyHeader::parse(tokenizer_->decode(headerTokens_, false));
        headerTokens_.clear();
        payload_.clear();
        state_ = State::body;
      } else if (terminator) {
        headerTokens_.clear();
        state_ = State::idle;
      } else {
        headerTokens_.push_back(token);
      }
      return {{HarmonyParseStep::Consumed{}}};
    case State::body:
      if (token == end_) return {{closeFrame(HarmonyTerminator::end)}};
      if (token == call_) return {{closeFrame(HarmonyTerminator::call)}};
      if (token == return_) return {{closeFrame(HarmonyTerminator::returned)}};
      if (opener) {
        HarmonyFrame frame = closeFrame(HarmonyTerminator::incomplete);
        state_ = State::header;
        headerTokens_ = {token};
        return {{std::move(frame)}, {HarmonyParseStep::Consumed{}}};
      }
      if (token == message_) return {{closeFrame(HarmonyTerminator::incomplete)}};
      payload_.push_back(token);
      return {{HarmonyParseStep::Payload{header_, token}}};
  }
  return {};
}

std::vector<HarmonyParseStep> HarmonyFrameParser::finish() {
  if (state_ == State::body) return {{closeFrame(HarmonyTerminator::incomplete)}};
  headerTokens_.clear();
  state_ = State::idle;
  return {};
}

HarmonyOutputRouter::HarmonyOutputRouter(std::shared_ptr<const Tokenizer> tokenizer, ToolList tools,
                                         ToolCallPolicy policy)
    : tokenizer_(std::move(tokenizer)),
      allowedToolNames_(allowedToolNames(tools)),
      tools_(std::move(tools)),
      validationPolicy_(policy.validation),
      reasoningDetokenizer_(tokenizer_->makeStreamingDetokenizer()),
      responseDetokenizer_(tokenizer_->makeStreamingDetokenizer()) {}

std::optional<std::set<std::string>> HarmonyOutputRouter::allowedToolNames(const ToolList& tools) {
  if (!tools) return std::nullopt;
  std::set<std::string> names;
  for (const ToolSpecification& declared : *tools) {
    if (!declared.is_object()) continue;
    const auto nameOf = [](const nlohmann::json& object) -> std::optional<std::string> {
      const auto found = object.find("name");
      if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
        return std::nullopt;
      }
      return found->get<std::string>();
    };
    std::optional<std::string> name;
    if (const auto function = declared.find("function"); function != declared.end() && function->is_object()) {
      name = nameOf(*function);
    }
    if (!name) name = nameOf(declared);
    if (name) names.insert(*name);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

std::vector<HarmonyOutputRouter::Event> HarmonyOutputRouter::route(const HarmonyParseStep& step) {
  endsInVisibleText_ = false;
  const auto visible = [](const HarmonyHeader& header) {
    return header.channel == HarmonyChannel::final ||
           (header.channel == HarmonyChannel::commentary && !header.recipient);
  };
  const auto textEvent = [this](bool reasoning, std::optional<std::string> text) -> std::vector<Event> {
    if (!text || text->empty()) return {};
    const auto codePoints = platform::unicode::codePoints(*text);
    endsInVisibleText_ = !codePoints.empty() && !platform::unicode::isWhitespace(codePoints.back().value);
    if (reasoning) return {Reasoning{std::move(*text)}};
    return {Response{std::move(*text)}};
  };
  if (const auto* payload = std::get_if<HarmonyParseStep::Payload>(&step.step)) {
    if (payload->header.channel == HarmonyChannel::analysis) {
      reasoningDetokenizer_->append(payload->token);
      return textEvent(true, reasoningDetokenizer_->next());
    }
    if (visible(payload->header)) {
      responseDetokenizer_->append(payload->token);
      return textEvent(false, responseDetokenizer_->next());
    }
    return {};
  }
  if (const auto* frame = std::get_if<HarmonyFrame>(&step.step)) {
    if (frame->header.channel == HarmonyChannel::analysis) {
      auto text = reasoningDetokenizer_->finish();
      reasoningDetokenizer_ = tokenizer_->makeStreamingDetokenizer();
      return textEvent(true, std::move(text));
    }
    if (visible(frame->header)) {
      auto text = responseDetokenizer_->finish();
      responseDetokenizer_ = tokenizer_->makeStreamingDetokenizer();
      return textEvent(false, std::move(text));
    }
    if (frame->header.channel == HarmonyChannel::commentary) return routeClosedFrame(*frame);
  }
  return {};
}

RejectedToolCall HarmonyOutputRouter::rejection(RejectedToolCall::Reason reason, std::optional<std::string> toolName,
                                                std::string_view payload, std::optional<std::string> detail) const {
  return RejectedToolCall::make(reason, ToolCallFormat::gptOSS, std::move(toolName), std::nullopt, payload,
                                detail ? std::move(detail) : std::string(RejectedToolCall::standardDetail(reason)));
}

std::vector<HarmonyOutputRouter::Event> HarmonyOutputRouter::routeClosedFrame(const HarmonyFrame& frame) {
  using Reason = RejectedToolCall::Reason;
  const std::string decoded = tokenizer_->decode(frame.payloadTokenIds, false);
  const std::string payload(trimWhitespace(decoded));
  const std::string recipient(trimWhitespace(frame.header.recipient.value_or("")));
  if (!recipient.starts_with("functions.") || recipient.size() == 10) {
    if (recipient == "functions.") return {rejection(Reason::missingToolName, std::nullopt, payload)};
    return {};
  }
  const std::string name = recipient.substr(10);
  if (frame.terminator == HarmonyTerminator::incomplete) return {rejection(Reason::incompleteOutput, name, payload)};
  if (frame.terminator != HarmonyTerminator::call) return {rejection(Reason::malformedSyntax, name, payload)};
  if (hasEmittedToolCall_) return {};
  const auto arguments = payload.empty() ? std::nullopt : parseJSONText(payload);
  if (!arguments || !arguments->is_object()) return {rejection(Reason::invalidArguments, name, payload)};
  if (!allowedToolNames_ || !allowedToolNames_->contains(name)) {
    return {rejection(Reason::undeclaredTool, name, payload)};
  }
  ToolCall call = ToolArgumentNormalization::normalize(
      ToolCall{ToolCall::Function::fromUntyped(name, *arguments), std::nullopt}, tools_);
  if (validationPolicy_ == ToolCallValidationPolicy::strict) {
    const auto verdict = ToolSchemaValidator::validate(call.function.arguments, name, tools_);
    if (verdict.kind == ToolSchemaValidator::Result::Kind::invalid) {
      return {rejection(Reason::invalidArguments, name, payload, ToolSchemaValidator::describe(verdict.violations, 3))};
    }
  }
  hasEmittedToolCall_ = true;
  call.id = lowercaseCallID();
  return {std::move(call)};
}

std::vector<HarmonyOutputRouter::Event> HarmonyOutputRouter::finish() {
  std::vector<Event> events;
  if (auto text = reasoningDetokenizer_->finish(); text && !text->empty()) events.emplace_back(Reasoning{*text});
  if (auto text = responseDetokenizer_->finish(); text && !text->empty()) events.emplace_back(Response{*text});
  return events;
}

}  // namespace zizezuderar
