// The JSON bodies of the memory service's HTTP routes over any bytes, each
// read as every request record the routes decode, with the routes' options.
#include "Attempt.h"

#include "Lattix/http/records/GraphAdminRecords.h"
#include "Lattix/http/records/LibraryRecords.h"
#include "Lattix/http/records/RequestRecords.h"
#include "Lattix/http/routes/LattixRequestContext.h"
#include "platform/json/Json.h"

template <class Record>
void decodeAs(std::string_view body) {
  kyr::fuzz::attempt<platform::json::DecodeError>(
      [&] { platform::json::decode<Record>(body, lattix::LattixRequestContext::requestDecoding()); });
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto body = kyr::fuzz::bytesOf(data, size);
  decodeAs<lattix::EmbeddingBatchRequest>(body);
  decodeAs<lattix::GraphRequest>(body);
  decodeAs<lattix::SearchRequest>(body);
  decodeAs<lattix::GraphEntityMutationRequest>(body);
  decodeAs<lattix::GraphMergeRequest>(body);
  decodeAs<lattix::GraphRelationshipDeleteRequest>(body);
  decodeAs<lattix::GraphReExtractRequest>(body);
  decodeAs<lattix::LibraryRequest>(body);
  decodeAs<lattix::LibraryDocumentRequest>(body);
  decodeAs<lattix::LibraryAccessRequest>(body);
  decodeAs<lattix::ClearRequest>(body);
  return 0;
}
