#include "ZIZEZUderar/generate/HarmonyStreamAdapter.h"

namespace zizezuderar {

std::unique_ptr<HarmonyStreamAdapter> HarmonyStreamAdapter::make(std::shared_ptr<const Tokenizer> tokenizer,
                                                                 ToolList tools,
                                                                 const std::set<std::string>& stopStrings,
                                                                 ToolCallPolicy policy) {
  auto parser = HarmonyFrameParser::make(tokenizer);
  if (!parser) return nullptr;
  HarmonyOutputRouter router(std::move(tokenizer), std::move(tools), policy);
  return std::unique_ptr<HarmonyStreamAdapter>(new HarmonyStreamAdapter(std::move(*parser), std::move(router), stopStrings));
}

HarmonyStreamAdapter::HarmonyStreamAdapter(HarmonyFrameParser parser, HarmonyOutputRouter router,
                                           const std::set<std::string>& stopStrings)
    : parser_(std::move(parser)),
      router_(std::move(router)),
      stopStringFilter_(stopStrings),
      hasStopStrings_(!stopStringFilter_.stopStrings().empty()),
      additionalStopTokenIDs_(parser_.semanticStopTokenIDs()) {}

bool HarmonyStreamAdapter::flushHeldText(const Emit& emit) {
  if (!hasStopStrings_ || stopStringFilter_.stopped() || !stopStringFilter_.holdsText()) return true;
  auto held = stopStringFilter_.finish();
  if (!held || held->empty()) return true;
  return emit(TokenStreamEvent{TokenStreamEvent::Response{std::move(*held)}});
}

bool HarmonyStreamAdapter::deliver(std::vector<HarmonyOutputRouter::Event> events, const Emit& emit) {
  for (auto& event : events) {
    if (auto* reasoning = std::get_if<HarmonyOutputRouter::Reasoning>(&event)) {
      if (!emit(TokenStreamEvent{TokenStreamEvent::Reasoning{std::move(reasoning->text)}})) return false;
    } else if (auto* response = std::get_if<HarmonyOutputRouter::Response>(&event)) {
      const StopStringFilter::Result filtered = stopStringFilter_.process(response->text);
      if (filtered.text && !emit(TokenStreamEvent{TokenStreamEvent::Response{*filtered.text}})) return false;
      if (filtered.stopped) {
        emit(TokenStreamEvent{TokenStreamEvent::Stop{}});
        return false;
      }
    } else if (auto* call = std::get_if<ToolCall>(&event)) {
      if (!flushHeldText(emit) || !emit(TokenStreamEvent{std::move(*call)})) return false;
    } else {
      ++rejectedToolCallCount_;
      if (!flushHeldText(emit) || !emit(TokenStreamEvent{std::get<RejectedToolCall>(std::move(event))})) return false;
    }
  }
  return true;
}

bool HarmonyStreamAdapter::push(TokenId token, const Emit& emit) {
  for (const HarmonyParseStep& step : parser_.push(token)) {
    if (!deliver(router_.route(step), emit)) return false;
  }
  return true;
}

bool HarmonyStreamAdapter::finish(const Emit& emit) {
  for (const HarmonyParseStep& step : parser_.finish()) {
    if (!deliver(router_.route(step), emit)) return false;
  }
  if (!deliver(router_.finish(), emit)) return false;
  if (auto held = stopStringFilter_.finish(); held && !held->empty()) {
    return emit(TokenStreamEvent{TokenStreamEvent::Response{std::move(*held)}});
  }
  return true;
}

}  // namespace zizezuderar
