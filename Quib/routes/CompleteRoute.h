// POST /v1/complete: one text completion on the admitted provider's
// utility model. The message texts (roles ignored, empty ones dropped)
// joined by line feeds are the prompt; "instructions" when not empty the
// system prompt; "max_tokens" 256 when absent, else held within 32..2048;
// "temperature" 0 when absent. Offered tools are only counted in the log;
// the answer is {"text": ...} alone. A hosted thinking model is replaced by
// "mistral-tiny". The request's "model" is not used: this program holds no
// on-device models to choose from.
//
// Refusals: 400 "messages is required", 400 "messages must carry content",
// the provider admission's refusal, 503 with the description of a
// ProviderUnavailable, 502 "complete model unavailable" for any other
// failure of the model.
//
// The services must outlive the route; requests run concurrently.
#pragma once

#include "Kyr/trust/ProviderKeyStore.h"
#include "Quib/api/CompleteRecords.h"
#include "Quib/providers/ModelProvider.h"
#include "Quib/routes/StagedRoutes.h"

#include <string>
#include <vector>

namespace quib {

// The prompt of `messages`: their non-empty contents joined by "\n".
std::string completeUserText(const std::vector<CompleteMessage>& messages);

void registerCompleteRoute(StagedRoutes& routes, const ModelProvider& modelProvider, const kyr::ProviderKeyStore& keys,
                           EnvironmentSource environment);

}  // namespace quib
