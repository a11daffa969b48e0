#include "Lattix/grpc/IndexVectorChecks.h"

#include "Tunk/wire/RpcError.h"

#include <charconv>
#include <set>

namespace lattix {
namespace {

constexpr std::size_t kWidthQuantum = 16;

[[noreturn]] void refuse(std::string_view documentId, const std::string& reason) {
  throw tunk::wire::RpcError(grpc::StatusCode::INVALID_ARGUMENT, "document " + std::string(documentId) + ": " + reason);
}

}  // namespace

std::optional<std::size_t> expectedVectorWidth(const std::optional<std::string>& vectorSpace) {
  if (!vectorSpace) return std::nullopt;
  std::string_view space = *vectorSpace;
  while (!space.empty() && space.back() == '@') space.remove_suffix(1);
  const std::size_t at = space.rfind('@');
  const std::string_view last = at == std::string_view::npos ? space : space.substr(at + 1);
  if (last.empty()) return std::nullopt;
  std::size_t width = 0;
  const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), width);
  if (error != std::errc() || end != last.data() + last.size()) return std::nullopt;
  return width;
}

void checkPartitionCount(std::string_view documentId, std::size_t partitions, std::size_t texts) {
  if (partitions == 0 || partitions == texts) return;
  refuse(documentId, std::to_string(partitions) + " partitions for " + std::to_string(texts) + " texts");
}

void checkSuppliedWidth(std::string_view documentId, std::size_t partition, std::size_t length,
                        std::optional<std::size_t> expectedWidth) {
  if (!expectedWidth || length == *expectedWidth) return;
  refuse(documentId, "partition " + std::to_string(partition) + " has " + std::to_string(length) +
                         " dimensions; this index's embedder makes " + std::to_string(*expectedWidth));
}

void checkWidthAgreement(std::string_view documentId, const std::vector<std::vector<float>>& vectors) {
  std::set<std::size_t> widths;
  for (const auto& vector : vectors) {
    if (!vector.empty()) widths.insert(vector.size());
  }
  if (widths.size() > 1) {
    std::string list = "[";
    for (const std::size_t width : widths) {
      if (list.size() > 1) list += ", ";
      list += std::to_string(width);
    }
    refuse(documentId, "partitions disagree on dimensionality " + list + "]");
  }
  if (widths.size() == 1 && *widths.begin() % kWidthQuantum != 0) {
    refuse(documentId, "dimensionality " + std::to_string(*widths.begin()) + " is not a multiple of " +
                           std::to_string(kWidthQuantum));
  }
}

}  // namespace lattix
