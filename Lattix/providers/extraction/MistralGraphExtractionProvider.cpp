#include "Lattix/providers/extraction/MistralGraphExtractionProvider.h"

#include "Lattix/providers/extraction/GraphExtractionParser.h"
#include "Lattix/providers/vendor/UpstreamError.h"
#include "platform/unicode/Graphemes.h"

namespace lattix {

MistralGraphExtractionProvider::MistralGraphExtractionProvider(std::string model, std::size_t maxInputChars,
                                                               NetworkService network, ExtractionPolicySource policy)
    : model_(std::move(model)),
      maxInputChars_(maxInputChars),
      network_(std::move(network)),
      policy_(std::move(policy)) {}

Requests::Chat::Get::Result MistralGraphExtractionProvider::ask(const std::string& instructions,
                                                                const std::string& input, std::int64_t maxTokens) {
  Requests::Chat::Get request{
      model_,
      {{"system", instructions}, {"user", std::string(platform::unicode::firstGraphemes(input, maxInputChars_))}},
      maxTokens,
      0.0};
  return callUpstream(UpstreamError::extractionService, [&] { return network_.request(request); });
}

GraphPayload MistralGraphExtractionProvider::extract(const std::vector<std::string>& texts, spdlog::logger&) {
  slots_.acquire();
  HandOverSlots::Held slot(slots_);
  auto policy = policy_();
  std::string joined;
  for (const auto& text : texts) {
    if (&text != &texts.front()) joined.push_back(' ');
    joined += text;
  }
  auto reply = ask(policy.effectiveSystemPrompt(), joined, extractionMaxTokens);
  if (reply.choices.empty()) {
    throw GraphExtractionParser::ParseError(GraphExtractionParser::ParseError::Kind::noJSONObject);
  }
  return GraphExtractionParser::parse(reply.choices.front().message.content, policy);
}

std::optional<std::string> MistralGraphExtractionProvider::respond(const std::string& instructions,
                                                                   const std::string& input, std::int64_t maxTokens,
                                                                   spdlog::logger&) {
  slots_.acquire();
  HandOverSlots::Held slot(slots_);
  auto reply = ask(instructions, input, maxTokens);
  if (reply.choices.empty()) return std::nullopt;
  return reply.choices.front().message.content;
}

}  // namespace lattix
