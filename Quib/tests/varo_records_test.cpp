#include "Quib/varo/VaroRecords.h"
#include "platform/json/Errors.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace quib::Varo {
namespace {

TEST(VaroRecords, AContributionWritesOnlyWhatItHasAndReadsOwnersAsASet) {
  Contribution unpriced;
  Owner node;
  node.lattixId = "N1";
  node.documentIds = {"d"};
  node.influence = {{"d", 1.0}};
  node.royalty = 1;
  unpriced.owners = {node};
  const auto text = platform::json::encode(unpriced);
  EXPECT_EQ(text, R"({"owners":[{"lattix_id":"N1","document_ids":["d"],"influence":{"d":1},"royalty":1,)"
                  R"("spans":[],"earning":0}],"total_payout":0,"service_charge":0,"total_cost":0})");
  EXPECT_EQ(platform::json::decode<Contribution>(text), unpriced);

  // A second owner of the same node and owner id is the same member; the
  // same node with an owner id is another.
  const std::string owner = R"({"lattix_id":"N1","document_ids":[],"influence":{},"spans":[],"earning":0,)";
  const auto read = platform::json::decode<Contribution>(
      R"({"owners":[)" + owner + R"("royalty":0.25},)" + owner + R"("royalty":0.75},)" + owner +
      R"("owner_id":"alice","royalty":0.5}],"total_payout":0,"service_charge":0,"total_cost":0})");
  ASSERT_EQ(read.owners.size(), 2u);
  EXPECT_EQ(read.owners[0].royalty, 0.25);
  EXPECT_FALSE(read.ledger);

  for (const auto* missing : {R"({"total_payout":0,"service_charge":0,"total_cost":0})",
                              R"({"owners":[],"total_payout":0,"service_charge":0})"}) {
    EXPECT_THROW(platform::json::decode<Contribution>(missing), platform::json::DecodeError) << missing;
  }
}

}  // namespace
}  // namespace quib::Varo
