// The chat service's decoders over any bytes: its request and state records
// (JSON and property list) and the answers of hosted model vendors (chat,
// messages and embeddings, whole and streamed), read with the service's
// options.
#include "Attempt.h"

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
