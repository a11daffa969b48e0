// The vector checks of a filing: partition counts, supplied widths against
// the running embedder, and one width per document that the quantiser can
// split.
#include <gtest/gtest.h>

#include "Lattix/grpc/IndexVectorChecks.h"
#include "Tunk/wire/RpcError.h"

namespace lattix {
namespace {

// The refusal's message, or nothing when `check` passes.
std::optional<std::string> refusal(const std::function<void()>& check) {
  try {
    check();
  } catch (const tunk::wire::RpcError& error) {
    EXPECT_EQ(error.code(), grpc::StatusCode::INVALID_ARGUMENT);
    return error.what();
  }
  return std::nullopt;
}

TEST(IndexVectorChecksTest, ExpectedWidthIsTheNumberAfterTheLastAt) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::size_t>>> cases = {
      {"mistral-embed@1024", 1024},
      {"org/model@rev@384@", 384},
      {"org/model@main", std::nullopt},
      {"org/model@-16", std::nullopt},
      {"org/model@12x", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [space, width] : cases) {
    SCOPED_TRACE(space.value_or("(none)"));
    EXPECT_EQ(expectedVectorWidth(space), width);
  }
}

TEST(IndexVectorChecksTest, RefusalsNameTheDocumentAndTheNumbers) {
  const std::vector<std::pair<std::function<void()>, std::optional<std::string>>> cases = {
      {[] { checkPartitionCount("d1", 2, 3); }, "document d1: 2 partitions for 3 texts"},
      {[] { checkPartitionCount("d1", 0, 3); }, std::nullopt},
      {[] { checkPartitionCount("d1", 3, 3); }, std::nullopt},
      {[] { checkSuppliedWidth("d2", 1, 768, 1024); },
       "document d2: partition 1 has 768 dimensions; this index's embedder makes 1024"},
      {[] { checkSuppliedWidth("d2", 1, 768, std::nullopt); }, std::nullopt},
      {[] { checkWidthAgreement("d3", {std::vector<float>(768), {}, std::vector<float>(384)}); },
       "document d3: partitions disagree on dimensionality [384, 768]"},
      {[] { checkWidthAgreement("d4", {std::vector<float>(100), std::vector<float>(100)}); },
       "document d4: dimensionality 100 is not a multiple of 16"},
      {[] { checkWidthAgreement("d5", {std::vector<float>(384), {}}); }, std::nullopt},
      {[] { checkWidthAgreement("d6", {{}, {}}); }, std::nullopt},
  };
  for (const auto& [check, expected] : cases) {
    SCOPED_TRACE(expected.value_or("(passes)"));
    EXPECT_EQ(refusal(check), expected);
  }
}

}  // namespace
}  // namespace lattix
