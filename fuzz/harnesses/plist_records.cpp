// The property-list decoder (binary and XML) over any bytes, read as the
// typed records the memory service keeps in its state files.
#include "Attempt.h"

#include "Lattix/graph/GraphStore.h"
#include "Lattix/index/PartitionData.h"
#include "Lattix/index/PartitionIndex.h"
#include "Lattix/records/Document.h"
#include "Lattix/records/DocumentStats.h"
#include "Lattix/records/Group.h"
#include "platform/plist/Plist.h"

#include <map>
#include <string>
#include <vector>

using kyr::fuzz::attempt;
using platform::json::DecodeError;

template <class Record>
void decodeAs(const platform::plist::Document& document) {
  attempt<DecodeError>([&] { document.root().decode<Record>(); });
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  attempt<DecodeError>([&] {
    const platform::plist::Document document(kyr::fuzz::bytesOf(data, size));
    decodeAs<std::map<std::string, std::vector<std::string>>>(document);
    decodeAs<lattix::Document>(document);
    decodeAs<lattix::DocumentStats>(document);
    decodeAs<std::vector<lattix::Group>>(document);
    decodeAs<std::vector<lattix::PartitionData>>(document);
    decodeAs<lattix::PartitionIndex>(document);
    decodeAs<lattix::GraphStore>(document);
  });
  return 0;
}
