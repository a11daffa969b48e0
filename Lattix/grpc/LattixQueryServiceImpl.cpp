#include "Lattix/grpc/LattixQueryServiceImpl.h"

#include "Lattix/grpc/OwnLane.h"
#include "Lattix/grpc/StoreRefusals.h"
#include "Lattix/grpc/WireCount.h"

namespace lattix {

LattixQueryServiceImpl::LattixQueryServiceImpl(Database& database, std::shared_ptr<const LaneResolver> resolver,
                                               std::shared_ptr<EmbeddingProviding> embeddingProvider,
                                               std::shared_ptr<GraphExtracting> graphExtractor,
                                               std::shared_ptr<CodeRelationQueue> codeRelations,
                                               http::server::BackgroundTasks& filings)
    : database_(database),
      resolver_(std::move(resolver)),
      embeddingProvider_(std::move(embeddingProvider)),
      graphExtractor_(std::move(graphExtractor)),
      codeRelations_(std::move(codeRelations)),
      filings_(filings) {}

QueryEmbeddingCache& LattixQueryServiceImpl::queryEmbeddingCache() {
  static QueryEmbeddingCache cache(queryCacheCapacity);
  return cache;
}

v1::LattixRemoveResponse LattixQueryServiceImpl::remove(const v1::LattixRemoveRequest& request,
                                                        const LaneCaller& caller) {
  const kyr::LaneID lane = ownLane(*resolver_, caller);
  v1::LattixRemoveResponse response;
  response.set_success(true);
  if (!request.document_ids().empty()) {
    write_job::RemoveBatch removal;
    removal.lane = lane;
    for (const auto& id : request.document_ids()) removal.pairs.push_back({id, request.owner_id()});
    withStoreRefusals([&] { database_.enqueue(std::move(removal)); });
    response.set_removed_count(wireCount(request.document_ids_size()));
    return response;
  }
  const std::int64_t removed =
      database_.removeAll(request.owner_id(), DatabaseRequest::forOwner(request.owner_id(), lane));
  response.set_removed_count(wireCount(removed));
  return response;
}

}  // namespace lattix
