// The JSON decoder over any bytes, read as a plain document and as the typed
// records the stack reads from its state files and configuration.
#include "Attempt.h"

#include "Kyr/home/KyrConfig.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/records/KyrLanes.h"
#include "Lattix/records/Document.h"
#include "Lattix/records/DocumentStats.h"
#include "Lattix/records/Group.h"
#include "platform/json/Json.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

using kyr::fuzz::attempt;
using platform::json::DecodeError;

template <class Record>
void decodeAs(std::string_view bytes, const platform::json::ReadOptions& options = {}) {
  attempt<DecodeError>([&] { platform::json::decode<Record>(bytes, options); });
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = kyr::fuzz::bytesOf(data, size);
  decodeAs<nlohmann::json>(bytes);
  decodeAs<std::map<std::string, std::optional<std::vector<double>>>>(bytes);
  decodeAs<kyr::KyrConfig>(bytes);
  decodeAs<kyr::KyrLanes::File>(bytes, kyr::KyrHome::decoder());
  decodeAs<lattix::Document>(bytes, kyr::KyrHome::decoder());
  decodeAs<lattix::DocumentStats>(bytes, kyr::KyrHome::decoder());
  decodeAs<std::vector<lattix::Group>>(bytes, kyr::KyrHome::decoder());
  return 0;
}
