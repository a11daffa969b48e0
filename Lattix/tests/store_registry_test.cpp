#include "Lattix/registry/LattixRegistry.h"
#include "Lattix/registry/LattixSharedLanes.h"
#include "platform/plist/Plist.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

namespace lattix {
namespace {

using Owner = LattixRegistry::Owner;
using kyr::LaneID;

Group group(std::string id, std::optional<Access> access = std::nullopt, std::vector<std::string> tags = {}) {
  Group g{std::move(id), "label", "", {}, access, std::nullopt, std::nullopt};
  if (!tags.empty()) g.metadata = Group::Metadata{std::nullopt, std::move(tags)};
  return g;
}

std::vector<std::string> recordIds(const LattixRegistry& registry, const std::string& owner) {
  std::vector<std::string> ids;
  for (const auto& record : registry.ownersGroups->at(Owner{owner})) ids.push_back(record.id);
  return ids;
}

TEST(StoreRegistry, VisibilityFollowsLanesSharedLanesAndAccess) {
  LattixRegistry registry;
  registry.applyRegister("a-open", "o", group("ga", Access::available), LaneID("a"));
  registry.applyRegister("a-closed", "o", group("gb"), LaneID("a"));
  registry.applyRegister("b-closed", "o", std::nullopt, LaneID("b"));
  registry.applyRegister("s-closed", "o", std::nullopt, LaneID("s"));
  registry.applyRegister("none", "o", std::nullopt, LaneID::unscoped());
  const std::set<LaneID> shared{LaneID("s")};

  struct Case {
    const char* reader;
    std::set<std::string> visible;
  };
  const std::vector<Case> cases = {
      {"b", {"a-open", "b-closed", "s-closed"}},
      {"public", {"a-open"}},
      {"a", {"a-open", "a-closed", "s-closed"}},
  };
  for (const auto& test : cases) {
    const auto visible = registry.documents(LaneID(test.reader), shared);
    ASSERT_TRUE(visible) << test.reader;
    EXPECT_EQ(*visible, test.visible) << test.reader;
    for (const auto& id : {"a-open", "a-closed", "b-closed", "s-closed", "none"}) {
      EXPECT_EQ(registry.isVisible(id, LaneID(test.reader), shared), test.visible.contains(id)) << test.reader << id;
    }
  }
  EXPECT_FALSE(registry.documents(LaneID::unscoped(), shared));
  EXPECT_TRUE(registry.isVisible("none", LaneID::unscoped(), shared));
  EXPECT_TRUE(registry.isGroupVisible("ga", LaneID("b"), shared));
  EXPECT_FALSE(registry.isGroupVisible("gb", LaneID("public"), {LaneID("a")}));

  LattixRegistry empty;
  EXPECT_EQ(empty.documents(LaneID("x"), {}), std::set<std::string>{});
  EXPECT_FALSE(empty.isVisible("a", LaneID("x"), {}));
  EXPECT_EQ(empty.totalEarnings("g"), 0);
}

TEST(StoreRegistry, GroupAdmitsOnlyItsFirstLane) {
  LattixRegistry registry;
  EXPECT_TRUE(registry.admits("g", LaneID("a")));
  registry.applyRegister("d", "o", group("g"), LaneID("a"));
  EXPECT_TRUE(registry.admits("g", LaneID("a")));
  EXPECT_TRUE(registry.admits("g", LaneID::unscoped()));
  EXPECT_FALSE(registry.admits("g", LaneID("b")));
}

TEST(StoreRegistry, RegisteringTakesTheGroupsAccessAndKeepsRecordsSorted) {
  LattixRegistry registry;
  registry.applyRegister("d1", "o", group("m", Access::available, {"x", "z"}), LaneID("a"));
  registry.applyRegister("d1", "o", group("m", Access::available, {"x", "z"}), LaneID("a"));
  EXPECT_EQ(registry.ownersDocuments->at(Owner{"o"}), std::vector<std::string>{"d1"});
  EXPECT_EQ(registry.groups->at("m"), std::vector<std::string>{"d1"});
  EXPECT_TRUE(registry.availableDocumentIds->contains("d1"));

  // A later request's access does not change the group's; tags merge.
  registry.applyRegister("d2", "o", group("m", Access::restricted, {"y", "x"}), LaneID("a"));
  EXPECT_EQ(registry.documentAccess->at("d2"), Access::available);
  EXPECT_EQ(registry.ownersGroups->at(Owner{"o"}).front().metadata->tags, (std::vector<std::string>{"x", "y", "z"}));

  registry.applyRegister("d3", "o", group("c"), LaneID("a"));
  registry.applyRegister("d4", "o", group("k"), LaneID("a"));
  EXPECT_EQ(recordIds(registry, "o"), (std::vector<std::string>{"c", "k", "m"}));
  EXPECT_EQ(registry.documentAccess->at("d3"), Access::restricted);

  // Another owner's group: the owner is recorded, the document unfiled.
  registry.applyRegister("d5", "p", group("m", Access::available), LaneID("a"));
  EXPECT_TRUE(registry.documentOwners->at("d5").contains(Owner{"p"}));
  EXPECT_FALSE(registry.documentGroups->contains("d5"));
  EXPECT_EQ(registry.documentAccess->at("d5"), Access::restricted);
  EXPECT_EQ(registry.groups->at("m").size(), 2u);
}

TEST(StoreRegistry, LinkingRespectsTheDocumentsLane) {
  LattixRegistry registry;
  registry.applyRegister("d", "o", group("g1"), LaneID("a"));
  const auto before = platform::plist::encode(registry);
  EXPECT_FALSE(registry.linkOwner("d", "p", std::nullopt, LaneID("b")));
  EXPECT_EQ(platform::plist::encode(registry), before);

  EXPECT_TRUE(registry.linkOwner("d", "p", group("g2"), LaneID::unscoped()));
  EXPECT_TRUE(registry.documentOwners->at("d").contains(Owner{"p"}));
  EXPECT_EQ(registry.ownerDocumentGroup->at("p").at("d"), "g2");
  registry.linkOwner("d", "p", group("g3"), LaneID::unscoped());
  EXPECT_EQ(registry.ownerDocumentGroup->at("p").at("d"), "g2");
}

TEST(StoreRegistry, RemovingTheLastOwnerLeavesNoTrace) {
  LattixRegistry registry;
  registry.applyRegister("d", "o", group("g", Access::available), LaneID("a"));
  registry.linkOwner("d", "p", group("h"), LaneID("a"));
  EXPECT_FALSE(registry.remove("d", std::nullopt, Owner{"o"}));
  EXPECT_FALSE(registry.groupOwners->contains("g"));  // emptied group is gone
  EXPECT_TRUE(registry.groups->contains("h"));
  EXPECT_TRUE(registry.remove("d", std::nullopt, Owner{"p"}));

  LattixRegistry clean;
  clean.ownersDocuments.mutable_()[Owner{"o"}];
  clean.ownersDocuments.mutable_()[Owner{"p"}];
  clean.ownersGroups.mutable_()[Owner{"o"}];
  clean.ownersGroups.mutable_()[Owner{"p"}];
  clean.ownerDocumentGroup.mutable_()["o"];
  clean.ownerDocumentGroup.mutable_()["p"];
  EXPECT_EQ(platform::plist::encode(registry), platform::plist::encode(clean));
}

TEST(StoreRegistry, RemovingAGroupSortsItsDocuments) {
  LattixRegistry registry;
  registry.applyRegister("only", "o", group("g"), LaneID("a"));
  registry.applyRegister("twice", "o", group("g"), LaneID("a"));
  registry.linkOwner("twice", "o", group("other"), LaneID("a"));
  registry.applyRegister("foreign", "p", std::nullopt, LaneID("a"));
  registry.groups.mutable_()["g"].push_back("foreign");
  registry.documentGroups.mutable_()["foreign"].insert("g");

  const auto [unlinked, fullyRemoved] = registry.removeGroup("g", Owner{"o"});
  EXPECT_EQ(unlinked, std::vector<std::string>{"only"});
  EXPECT_EQ(fullyRemoved, std::vector<std::string>{"only"});
  EXPECT_EQ(registry.ownerDocumentGroup->at("o").at("twice"), "other");
  EXPECT_TRUE(registry.documentOwners->contains("twice"));
  EXPECT_TRUE(registry.documentOwners->contains("foreign"));
  EXPECT_FALSE(registry.groupOwners->contains("g"));
  EXPECT_EQ(registry.removeGroup("g", Owner{"o"}), (std::pair<std::vector<std::string>, std::vector<std::string>>{}));
}

TEST(StoreRegistry, OrphanLeavesItsGroupEmptyButUnfilingDropsIt) {
  LattixRegistry orphaned;
  orphaned.applyRegister("d", "o", group("g", Access::available), LaneID("a"));
  auto unfiled = orphaned;
  orphaned.removeOrphaned("d");
  EXPECT_TRUE(orphaned.groups->at("g").empty());
  EXPECT_TRUE(orphaned.groupOwners->contains("g"));
  EXPECT_FALSE(orphaned.documentLanes->contains("d"));

  unfiled.unfile("d", "g");
  EXPECT_FALSE(unfiled.groupOwners->contains("g"));
  EXPECT_FALSE(unfiled.availableGroupIds->contains("g"));
  EXPECT_FALSE(unfiled.groupLanes->contains("g"));
  // The snapshot taken before the change did not move.
  EXPECT_TRUE(orphaned.groupOwners->contains("g"));
}

TEST(StoreRegistry, PersistedFormHasSixteenKeysAndOwnerPairs) {
  LattixRegistry registry;
  registry.applyRegister("d1", "o", group("g"), LaneID("A"));
  registry.applyRegister("d2", "p", std::nullopt, LaneID("a"));
  const auto bytes = platform::plist::encode(registry);
  platform::plist::Document document(bytes);
  const auto root = document.root().object();
  EXPECT_EQ(root.size(), 16u);
  EXPECT_EQ(root.member("ownersDocuments").array().size(), 4u);

  const auto back = platform::plist::decode<LattixRegistry>(bytes);
  EXPECT_EQ(platform::plist::encode(back), bytes);
  EXPECT_EQ(LattixRegistry().ownersDocuments->size(), 0u);
  EXPECT_EQ(platform::plist::Document(platform::plist::encode(LattixRegistry())).root().object().size(), 16u);

  // Missing key fails, extra key is ignored, lane keys read lower-cased.
  auto edit = [&](auto change) {
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    change(root);
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &out, &length);
    std::string result(out, length);
    std::free(out);
    plist_free(root);
    return result;
  };
  EXPECT_THROW(platform::plist::decode<LattixRegistry>(edit([](plist_t r) { plist_dict_remove_item(r, "laneGroups"); })),
               platform::json::DecodeError);
  EXPECT_NO_THROW(platform::plist::decode<LattixRegistry>(
      edit([](plist_t r) { plist_dict_set_item(r, "extra", plist_new_bool(1)); })));
  const auto upper = platform::plist::decode<LattixRegistry>(edit([](plist_t r) {
    plist_t lanes = plist_dict_get_item(r, "laneDocuments");
    plist_t set = plist_copy(plist_dict_get_item(lanes, "a"));
    plist_dict_remove_item(lanes, "a");
    plist_dict_set_item(lanes, "A", set);
  }));
  EXPECT_TRUE(upper.laneDocuments->contains(LaneID("a")));
}

}  // namespace
}  // namespace lattix
