// What a filing must satisfy before it is acknowledged: everything that
// would otherwise fail only later, on the write queue or at the next save of
// the state files, after the caller was told the filing succeeded.
//
// The state files are property lists, which hold no NUL character in a text
// and no number that is not finite: one such value filed would make every
// later save of the file it lands in fail. Document ids must name files of
// their own (DocumentFiles). A document's text must fit the node's limit on
// text per document, so that preparing it (tags, chunks, the embedding call)
// stays within memory.
//
// Both ways in (the batch route over HTTP and Index over gRPC) run these
// checks before they answer; the store runs them again (without a text
// limit) before it writes, so that a value that slips past a caller is
// refused there, not saved, and takes out the graph facts that models add
// after the answer which no state file could hold. Each
// check returns why the value cannot be filed, or nothing. Pure functions,
// safe from any thread.
#pragma once

#include "Lattix/graph/GraphPayload.h"
#include "Lattix/records/BatchPutItem.h"
#include "Lattix/records/DatabaseRequest.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lattix {

struct FilingLimits {
  // The setting that changes the limit: a whole number of bytes.
  static constexpr std::string_view maxTextBytesSetting = "LATTIX_MAX_TEXT_BYTES";
  static constexpr std::size_t defaultMaxTextBytes = 16 * 1024 * 1024;

  // The bytes of text one document may hold, all its texts together.
  std::size_t maxTextBytes = defaultMaxTextBytes;

  // The limits of this process: the setting when it holds a positive whole
  // number, else the default.
  static FilingLimits configured();
};

// A document id as messages show it: quoted, a NUL written as "\0", and cut
// after its first 64 bytes (at a character boundary) with "…".
std::string shownId(std::string_view id);

// "<what> holds a NUL character" when `value` holds one.
std::optional<std::string> nulFault(std::string_view value, std::string_view what);

// "<what> has a number that is not finite at position <i>" for the first
// NaN or infinity in `vector`.
std::optional<std::string> vectorFault(std::span<const float> vector, std::string_view what);

// The texts of one document: no NUL in any, and no more bytes together than
// `limits` allow.
std::optional<std::string> textsFault(const std::vector<std::string_view>& texts, const FilingLimits& limits);
std::optional<std::string> textsFault(const std::vector<std::string>& texts, const FilingLimits& limits);

// The graph facts of one document: no NUL in entity names and kinds or in
// relation parts, no number that is not finite in relation vectors.
std::optional<std::string> graphFault(const GraphPayload& graph);

// Takes out of `graph` what no state file could hold: entities and
// relationships with a NUL, and relation vectors with a number that is not
// finite (the relationship stays, without that vector). Returns how many
// facts it changed. For graph facts that a model made after the filing was
// acknowledged: the document is kept, without them.
std::size_t removeUnkeepableGraphFacts(GraphPayload& graph);

// The whole of one item as the store would file it: its id, texts, name,
// graph, and every vector of its data (readable, finite).
std::optional<std::string> itemFault(const BatchPutItem& item, const FilingLimits& limits);

// The request a filing is made under: its owner id and its group (id,
// label, owner, metadata).
std::optional<std::string> requestFault(const DatabaseRequest& request);

}  // namespace lattix
