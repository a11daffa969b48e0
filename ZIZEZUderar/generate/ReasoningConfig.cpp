#include "ZIZEZUderar/generate/ReasoningConfig.h"

#include <algorithm>
#include <cctype>

#include "ZIZEZUderar/generate/ModelContext.h"
#include "array/Ops.h"
#include "platform/unicode/CharacterCategory.h"
#include "platform/unicode/Graphemes.h"

namespace zizezuderar {

namespace reasoningtext {

std::vector<std::string_view> characters(std::string_view text) { return platform::unicode::graphemes(text); }

bool isWhitespace(std::string_view character) {
  const auto points = platform::unicode::codePoints(character);
  return !points.empty() && std::all_of(points.begin(), points.end(), [](const auto& point) {
    return point.value >= 0 && platform::unicode::isWhitespace(point.value);
  });
}

std::string_view trimTrailingWhitespace(std::string_view text) {
  const auto all = characters(text);
  std::size_t keep = all.size();
  while (keep > 0 && isWhitespace(all[keep - 1])) --keep;
  if (keep == all.size()) return text;
  if (keep == 0) return text.substr(0, 0);
  return text.substr(0, static_cast<std::size_t>(all[keep - 1].data() + all[keep - 1].size() - text.data()));
}

std::string_view trimLeadingWhitespace(std::string_view text) {
  const auto all = characters(text);
  std::size_t skip = 0;
  while (skip < all.size() && isWhitespace(all[skip])) ++skip;
  if (skip == all.size()) return text.substr(text.size());
  return text.substr(static_cast<std::size_t>(all[skip].data() - text.data()));
}

}  // namespace reasoningtext

std::optional<TemplateValue> ReasoningPromptStrategy::additionalContext(std::optional<bool> thinkingEnabled) const {
  if (const auto* flag = std::get_if<TemplateFlag>(&value_)) {
    TemplateValue context = TemplateValue::object();
    context[flag->key] = thinkingEnabled.value_or(flag->defaultOn);
    return context;
  }
  if (thinkingEnabled == false) throw ReasoningError(ReasoningError::Kind::cannotDisableReasoning);
  return std::nullopt;
}

const ReasoningChannel& ReasoningChannel::gemma4() {
  static const ReasoningChannel channel{"\n", {"content"}, 32};
  return channel;
}

ReasoningConfig ReasoningConfig::declaringBudgetTransition(ReasoningBudgetTransition transition) const {
  ReasoningConfig copy = *this;
  copy.budgetTransition = std::move(transition);
  return copy;
}

const ReasoningConfig& ReasoningConfig::thinkTagsWithEnableThinking() {
  static const ReasoningConfig config{"<think>", "</think>", ReasoningPromptStrategy::templateFlag("enable_thinking", true),
                                      {}, std::nullopt, true, std::nullopt};
  return config;
}

const ReasoningConfig& ReasoningConfig::alwaysOnThinking() {
  static const ReasoningConfig config{"<think>", "</think>", ReasoningPromptStrategy::alwaysOn(), {}, std::nullopt,
                                      false, std::nullopt};
  return config;
}

const ReasoningConfig& ReasoningConfig::gemma4() {
  static const ReasoningConfig config{"<|channel>",  "<channel|>", ReasoningPromptStrategy::templateFlag("enable_thinking", false),
                                      {"<|tool_call>"}, std::nullopt, true, ReasoningChannel::gemma4()};
  return config;
}

namespace QwenReasoningProtocol {

const ReasoningConfig& tagged() {
  static const ReasoningConfig config{"<think>", "</think>", ReasoningPromptStrategy::templateFlag("enable_thinking", true),
                                      {"<tool_call>"}, std::nullopt, true, std::nullopt};
  return config;
}

const ReasoningConfig& qwen3() {
  static const ReasoningConfig config = tagged().declaringBudgetTransition(
      {"\n\n Considering the limited time by the user, I have to give the solution based on the thinking directly "
       "now.\n",
       "\n\n"});
  return config;
}

const ReasoningConfig& qwen35() {
  static const ReasoningConfig config = tagged().declaringBudgetTransition(ReasoningBudgetTransition::immediate());
  return config;
}

}  // namespace QwenReasoningProtocol

namespace RuvaReasoningProtocol {

const ReasoningConfig& frames() {
  static const ReasoningConfig config{"to=self<|message|>", "<|eom|>", ReasoningPromptStrategy::none(), {},
                                      std::nullopt, true, std::nullopt};
  return config;
}

const ReasoningConfig& glimmer() {
  static const ReasoningConfig config = frames().declaringBudgetTransition(ReasoningBudgetTransition::immediate());
  return config;
}

}  // namespace RuvaReasoningProtocol

namespace {

/// The id of a text that is one token decoding back to itself.
std::optional<TokenId> exactSingleToken(const std::string& text, const Tokenizer& tokenizer) {
  const auto id = tokenizer.singleTokenID(text);
  if (!id) return std::nullopt;
  const TokenId ids[] = {*id};
  if (tokenizer.decode(ids) != text) return std::nullopt;
  return id;
}

bool isLabelCharacter(std::string_view character) {
  if (character == "_") return true;
  const auto points = platform::unicode::codePoints(character);
  return !points.empty() && points.front().value >= 0 && platform::unicode::isAlphanumeric(points.front().value);
}

}  // namespace

std::optional<ReasoningDelimiterTokens> ReasoningDelimiterTokens::resolve(const ReasoningConfig& config,
                                                                          const Tokenizer& tokenizer) {
  const auto start = exactSingleToken(config.startDelimiter, tokenizer);
  if (!start) return std::nullopt;
  const auto end = exactSingleToken(config.endDelimiter, tokenizer);
  if (!end || *end == *start) return std::nullopt;
  ReasoningDelimiterTokens tokens{*start, *end, config.startDelimiter, config.endDelimiter, {}};
  for (const std::string& text : config.implicitEndDelimiters) {
    const auto id = exactSingleToken(text, tokenizer);
    if (!id || *id == *start || *id == *end) continue;
    tokens.implicitEnds[*id] = text;
  }
  return tokens;
}

std::optional<ReasoningBoundary> ReasoningDelimiterTokens::boundary(TokenId token) const {
  if (token == start) return ReasoningBoundary{ReasoningBoundary::Kind::start, ""};
  if (token == end) return ReasoningBoundary{ReasoningBoundary::Kind::end, ""};
  if (const auto found = implicitEnds.find(token); found != implicitEnds.end()) {
    return ReasoningBoundary{ReasoningBoundary::Kind::implicitEnd, found->second};
  }
  return std::nullopt;
}

bool ReasoningHeuristics::isLikelyReasoningModel(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* marker : {"qwen3", "deepseek-r1", "r1-distill"}) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

bool promptEndsInsideReasoning(std::string_view renderedPromptTail, const ReasoningConfig& config) {
  if (config.startDelimiter.empty()) return false;
  const std::string_view text = reasoningtext::trimTrailingWhitespace(renderedPromptTail);
  if (text.ends_with(config.startDelimiter)) return true;
  if (!config.channel) return false;
  const std::size_t at = text.rfind(config.startDelimiter);
  if (at == std::string_view::npos) return false;
  const auto label = reasoningtext::characters(text.substr(at + config.startDelimiter.size()));
  return static_cast<std::int64_t>(label.size()) <= config.channel->maxLabelLength &&
         std::all_of(label.begin(), label.end(), isLabelCharacter);
}

std::optional<bool> promptEndsInsideReasoning(const std::vector<TokenId>& tailTokens, bool isWholePrompt,
                                              const ReasoningConfig& config, const Tokenizer& tokenizer) {
  const std::string text = tokenizer.decode(tailTokens);
  if (!isWholePrompt) {
    const auto visible = reasoningtext::characters(reasoningtext::trimTrailingWhitespace(text)).size();
    const auto needed = reasoningtext::characters(config.startDelimiter).size() +
                        static_cast<std::size_t>(config.channel ? config.channel->maxLabelLength : 0);
    if (visible < needed) return std::nullopt;
  }
  return promptEndsInsideReasoning(std::string_view(text), config);
}

bool promptEndsInsideReasoning(const std::vector<TokenId>& promptTokens, const ReasoningConfig& config,
                               const Tokenizer& tokenizer) {
  const std::size_t n = promptTokens.size();
  std::size_t window = std::min<std::size_t>(64, n);
  while (true) {
    const std::vector<TokenId> tail(promptTokens.end() - static_cast<std::ptrdiff_t>(window), promptTokens.end());
    if (auto decided = promptEndsInsideReasoning(tail, window == n, config, tokenizer)) return *decided;
    window = std::min(window * 2, n);
  }
}

bool promptPrimesReasoning(const LMInput& input, const ModelConfiguration& modelConfiguration,
                           const Tokenizer& tokenizer) {
  if (!modelConfiguration.reasoningConfig || input.text.tokens.size() == 0) return false;
  const std::vector<std::int64_t> ids = input.text.tokens.astype(nd::Dtype::int64).toVector<std::int64_t>();
  return promptEndsInsideReasoning(std::vector<TokenId>(ids.begin(), ids.end()), *modelConfiguration.reasoningConfig,
                                   tokenizer);
}

}  // namespace zizezuderar
