// POST "/v1/batch/embeddings": puts documents into the node.
//
// Each input becomes a content-addressed document: new content is embedded
// (all of a request's new text in one provider call) and filed in the
// background; content already on the node is linked to the caller's owner,
// group and lane; content the caller holds already is skipped; empty inputs
// are dropped. The answer (no vectors) comes as soon as the new documents
// are handed to the background; that filing is tracked by the server, which
// lets it reach the store's write queue before shutdown completes.
//
// Refusals: on a shared stack the stack identity and the public lane 403
// "the stack identity has no lane of its own: file as an app", a caller
// without identity 401; an index built by another embedder 409 with the
// store's refusal text; a body that does not decode 400. The answer is
// EmbeddingBatchResponse with "object" "list" and "model" "mistral-embed".
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Lattix/lanes/LaneResolver.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/providers/extraction/GraphExtracting.h"
#include "Lattix/store/Database.h"
#include "http/server/Router.h"

#include <memory>

namespace lattix {

void registerBatchEmbeddingsRoute(http::server::Router& router, std::shared_ptr<Database> database,
                                  std::shared_ptr<EmbeddingProviding> embeddingModelProvider,
                                  std::shared_ptr<GraphExtracting> graphExtractor,
                                  std::shared_ptr<const LaneResolver> resolver, kyr::StackMode stack);

}  // namespace lattix
