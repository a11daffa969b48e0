// POST /v1/chat/completions: one chat turn, answered as one JSON object
// ("stream" false or absent) or as a stream of server-sent events.
//
// Both forms, before anything is answered: the scope of the body's "quib"
// is rebound to the authenticated caller (500 without one); the provider is
// admitted for the caller (LocalOnlyGrant; 503 for a missing vendor key of
// a local-only caller); steering options outside their sets are refused
// with 400; "max_tokens" below 0 is refused with 400, above the configured
// ceiling lowered to it, absent 128 (4096 at least for a thinking model);
// the turn is assembled (ChatTurns); the model is the request's (or the
// personality's) when the provider serves it, else the provider's chat
// model, and on the device it applies to this request only.
//
// Plain: the provider's choices with citation markers taken out of the
// first one's text, the usage, the references, "auto_memory", tone and
// personality; a ProviderUnavailable becomes 503 with its description.
//
// Streamed: 200 with "text/event-stream" at once, then the chunks of
// ChatChunkStream, "data: [DONE]"; a failure of the generation is one
// event {"error": {"message": <first 500 characters>, "type":
// "generation_failed"}} and no [DONE]. A caller may hold a bounded number
// of streams open (429 beyond it); a stream whose client has gone is
// cancelled, which stops the generation. A turn with a contribution is
// priced and booked once its answer is complete; a streamed one from an
// estimate of its tokens, at the price of the model that answered.
//
// The services must outlive the routes; turns run concurrently.
#pragma once

#include "Kyr/trust/ProviderKeyStore.h"
#include "Quib/core/QuibCore.h"
#include "Quib/providers/ModelProvider.h"
#include "Quib/routes/StagedRoutes.h"
#include "Quib/routes/StreamAllowance.h"
#include "Quib/turns/ChatTurn.h"

#include <cstdint>
#include <memory>

namespace quib {

struct ChatRouteServices {
  QuibCore& core;
  ChatTurns& turns;
  const ModelProvider& modelProvider;
  // Whether a hosted vendor's key is configured, asked per request.
  const kyr::ProviderKeyStore& keys;
  EnvironmentSource environment;
  std::int64_t maxTokensCeiling;
  std::shared_ptr<StreamAllowance> streams;
};

void registerChatCompletionsRoute(StagedRoutes& routes, const ChatRouteServices& services);

}  // namespace quib
