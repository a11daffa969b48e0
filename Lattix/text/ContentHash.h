// The store's hash ids, each the SHA-256 digest written as decimal digit
// text (every byte as at least two digits, run together: 64 to 96 digits,
// see computeNumericHash in Lattix/graph/NumericHash.h).
//
// - contentFingerprint: a document's id from its texts: the ten most
//   frequent words (lower-cased, punctuation trimmed, 14 stop words left
//   out), sorted and joined by spaces, then hashed. Texts with the same ten
//   leading words give the same id.
// - partitionHash: a partition's id from its embedding (32-bit little-endian
//   floats), then the document id's bytes, then "#" and the index.
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

std::string contentFingerprint(const std::vector<std::string>& texts);

std::string partitionHash(const std::vector<float>& embedding, const std::optional<std::string>& documentId,
                          std::optional<std::int64_t> index);

}  // namespace lattix
