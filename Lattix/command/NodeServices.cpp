#include "Lattix/command/NodeServices.h"

namespace lattix {

NodeServices::NodeServices(std::shared_ptr<Database> database, std::shared_ptr<const LaneResolver> resolver,
                           std::shared_ptr<EmbeddingProviding> embeddingProvider,
                           std::shared_ptr<GraphExtracting> graphExtractor,
                           std::shared_ptr<CodeRelationQueue> codeRelations, std::shared_ptr<spdlog::logger> logger)
    : database_(std::move(database)),
      filings_(2, std::move(logger)),
      query_(*database_, resolver, embeddingProvider, std::move(graphExtractor), std::move(codeRelations), filings_),
      library_(*database_, resolver),
      graph_(*database_, resolver, std::move(embeddingProvider)),
      update_(*database_, std::move(resolver)) {}

}  // namespace lattix
