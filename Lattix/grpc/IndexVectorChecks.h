// The checks a filing's vectors must pass before anything is written: the
// per-text vectors a caller supplies must match the texts in number and the
// running embedder in width, and all vectors of one document must share one
// width that the index's quantiser can split (a multiple of 16).
//
// Each check throws tunk::wire::RpcError INVALID_ARGUMENT with a message
// that names the document; numbers are decimal. Pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lattix {

// The width the running embedder makes: the decimal number after the last
// "@" of its vector space ("mistral-embed@1024" gives 1024); nothing when
// there is no vector space or its last piece is not a number.
std::optional<std::size_t> expectedVectorWidth(const std::optional<std::string>& vectorSpace);

// "document <id>: <partitions> partitions for <texts> texts" unless there
// are no partitions or one per text.
void checkPartitionCount(std::string_view documentId, std::size_t partitions, std::size_t texts);

// "document <id>: partition <j> has <length> dimensions; this index's
// embedder makes <width>" when a supplied vector's length differs from the
// expected width.
void checkSuppliedWidth(std::string_view documentId, std::size_t partition, std::size_t length,
                        std::optional<std::size_t> expectedWidth);

// Over the document's non-empty vectors: "document <id>: partitions
// disagree on dimensionality [a, b]" (lengths ascending) when they differ,
// "document <id>: dimensionality <n> is not a multiple of 16" when their
// one length is not.
void checkWidthAgreement(std::string_view documentId, const std::vector<std::vector<float>>& vectors);

}  // namespace lattix
