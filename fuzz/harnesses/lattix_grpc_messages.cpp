// The protobuf messages of the memory service's gRPC calls over any bytes:
// the first byte picks the request type, the rest is decoded as it, and a
// search or index request goes on through the service's checks and its
// translation into a store request.
#include "Attempt.h"

#include "Kyr/records/LaneID.h"
#include "Lattix/grpc/IndexVectorChecks.h"
#include "Lattix/grpc/SearchMessages.h"
#include "Tunk/wire/ProtobufCodec.h"
#include "Tunk/wire/RpcError.h"
#include "proto/lattix/v1/graph.pb.h"
#include "proto/lattix/v1/library.pb.h"
#include "proto/lattix/v1/query.pb.h"
#include "proto/lattix/v1/update.pb.h"

#include <google/protobuf/stubs/logging.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/slice.h>

#include <memory>
#include <vector>

namespace {

using tunk::wire::RpcError;

void searchOnwards(const lattix::v1::LattixSearchRequest& request) {
  lattix::searchStoreRequest(request, kyr::LaneID("fuzz"));
}

void indexOnwards(const lattix::v1::LattixIndexRequest& request) {
  for (const auto& item : request.items()) {
    kyr::fuzz::attempt<RpcError>([&] {
      lattix::checkPartitionCount(item.document_id(), static_cast<std::size_t>(item.partitions_size()),
                                  static_cast<std::size_t>(item.texts_size()));
      std::vector<std::vector<float>> vectors;
      const auto expected = lattix::expectedVectorWidth(std::nullopt);
      for (int index = 0; index < item.partitions_size(); ++index) {
        const auto& embedding = item.partitions(index).embedding();
        if (embedding.empty()) continue;
        lattix::checkSuppliedWidth(item.document_id(), static_cast<std::size_t>(index),
                                   static_cast<std::size_t>(embedding.size()), expected);
        vectors.emplace_back(embedding.begin(), embedding.end());
      }
      lattix::checkWidthAgreement(item.document_id(), vectors);
    });
  }
}

template <class Message>
std::unique_ptr<Message> decoded(const grpc::ByteBuffer& buffer) {
  auto message = std::make_unique<Message>();
  try {
    tunk::wire::decodeMessage(buffer, *message);
  } catch (const RpcError&) {
    return nullptr;
  }
  return message;
}

}  // namespace

// protobuf logs every string field it refuses; the fuzzer makes many.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  grpc::Slice slice(data + 1, size - 1);
  const grpc::ByteBuffer buffer(&slice, 1);
  namespace v1 = lattix::v1;
  switch (data[0] % 11) {
    case 0:
      if (auto request = decoded<v1::LattixSearchRequest>(buffer)) searchOnwards(*request);
      break;
    case 1:
      if (auto request = decoded<v1::LattixIndexRequest>(buffer)) indexOnwards(*request);
      break;
    case 2: decoded<v1::LattixRemoveRequest>(buffer); break;
    case 3: decoded<v1::LattixLibraryRequest>(buffer); break;
    case 4: decoded<v1::LattixDocumentsRequest>(buffer); break;
    case 5: decoded<v1::LattixExportCorpusRequest>(buffer); break;
    case 6: decoded<v1::LattixGraphQueryRequest>(buffer); break;
    case 7: decoded<v1::LattixUpdateGroupRequest>(buffer); break;
    case 8: decoded<v1::LattixUpdateDocumentRequest>(buffer); break;
    case 9: decoded<v1::LattixRemoveGroupsRequest>(buffer); break;
    default: decoded<v1::LattixStatsRequest>(buffer); break;
  }
  return 0;
}
