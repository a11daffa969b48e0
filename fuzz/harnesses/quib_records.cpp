// The chat service's decoders over any bytes: the bodies its HTTP routes
// read, its request and state records (JSON and property list) and the
// answers of hosted model vendors (chat, messages and embeddings, whole and
// streamed), read with the service's options.
#include "Attempt.h"

#include "Quib/api/AccountRecords.h"
#include "Quib/api/ApiCoding.h"
#include "Quib/api/ChatRequest.h"
#include "Quib/api/DralmRecords.h"
#include "Quib/api/EmbeddingRecords.h"
#include "Quib/api/LibraryRequests.h"
#include "Quib/api/SearchRecords.h"
#include "Quib/core/QuibRegistry.h"
#include "Quib/core/QuibRequest.h"
#include "Quib/providers/ChatWire.h"
#include "Quib/providers/EmbeddingWire.h"
#include "Quib/providers/MessagesWire.h"
#include "Quib/providers/NetworkService.h"
#include "platform/json/Json.h"
#include "platform/plist/Plist.h"

#include <vector>

using kyr::fuzz::attempt;
using platform::json::DecodeError;

template <class Record>
void fromJson(std::string_view bytes, const platform::json::ReadOptions& options = {}) {
  attempt<DecodeError>([&] { platform::json::decode<Record>(bytes, options); });
}

template <class Record>
void fromPlist(const platform::plist::Document& document) {
  attempt<DecodeError>([&] { document.root().decode<Record>(); });
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = kyr::fuzz::bytesOf(data, size);
  const auto& answers = quib::NetworkService::answerReading();
  const auto& bodies = quib::ApiCoding::requestDecoding();
  fromJson<quib::ChatCompletionRequest>(bytes, bodies);
  fromJson<quib::ChatCompletionRequest>(bytes, quib::ApiCoding::realtimeDecoding());
  fromJson<quib::EmbeddingRequest>(bytes, bodies);
  fromJson<quib::SearchRequest>(bytes, bodies);
  fromJson<quib::SummarizeRequest>(bytes, bodies);
  fromJson<quib::InfiniteSearchRequest>(bytes, bodies);
  fromJson<quib::DocumentListRequest>(bytes, bodies);
  fromJson<quib::GroupListRequest>(bytes, bodies);
  fromJson<quib::GroupModificationRequest>(bytes, bodies);
  fromJson<quib::ModificationRequest>(bytes, bodies);
  fromJson<quib::DralmImportRequest>(bytes, bodies);
  fromJson<quib::SignUpRequest>(bytes, bodies);
  fromJson<quib::UpdateProfileRequest>(bytes, bodies);
  fromJson<quib::QuibRequest>(bytes);
  fromJson<quib::QuibRegistry>(bytes);
  fromJson<quib::Requests::Chat::Get::Result>(bytes, answers);
  fromJson<quib::Requests::Messages::Create::Result>(bytes, answers);
  fromJson<quib::Requests::Messages::StreamEvent>(bytes, answers);
  fromJson<quib::Requests::Embedding::Get::Result>(bytes, answers);
  attempt<DecodeError>([&] {
    const platform::plist::Document document(bytes);
    fromPlist<quib::QuibRegistry>(document);
    fromPlist<std::vector<quib::User>>(document);
  });
  return 0;
}
