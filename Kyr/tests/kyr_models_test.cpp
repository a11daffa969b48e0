#include "Kyr/home/KyrModels.h"

#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kyr {
namespace {

using Entry = KyrModels::Entry;

bool isRevision(const std::optional<std::string>& revision) {
  return revision && revision->size() == 40 &&
         revision->find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(KyrModels, CatalogueHasOnePinnedEntryPerRoleInRoleOrder) {
  const auto& all = KyrModels::all();
  ASSERT_EQ(all.size(), KyrModels::allRoles().size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].role, KyrModels::allRoles()[i]);
    EXPECT_EQ(&KyrModels::entry(all[i].role), &all[i]);
    EXPECT_TRUE(isRevision(all[i].revision)) << all[i].id;
    EXPECT_TRUE(all[i].isInstallable());
  }
  ASSERT_EQ(KyrModels::general().size(), 3u);
  EXPECT_EQ(KyrModels::general()[1], KyrModels::generalStandard());
  EXPECT_EQ(KyrModels::generalLarge().pinnedSpec(),
            "mlx-community/Mistral-Small-3.2-24B-Instruct-2506-4bit@2a1d5eabfc504747bdc24178394821a1efc0edde");
  EXPECT_EQ(KyrModels::embedding().pinnedSpec(),
            KyrModels::embedding().id + "@" + *KyrModels::embedding().revision);
}

TEST(KyrModels, LooksUpIdsRegardlessOfLetterCase) {
  EXPECT_EQ(KyrModels::entry("DOV-STUDIOS/VOYAGE-4-NANO-MLX-8BIT"), KyrModels::embedding());
  EXPECT_EQ(KyrModels::entry("mlx-community/Mistral-Nemo-Instruct-2407-4bit"), std::nullopt);
  EXPECT_TRUE(KyrModels::isKept("Dov-Studios/Granite-4.0-H-Micro-MLX-4bit"));
  EXPECT_TRUE(KyrModels::isKept(KyrModels::embedding().id));
  for (const auto* other : {&KyrModels::generalStandard(), &KyrModels::generalLarge(), &KyrModels::vision(),
                            &KyrModels::coding()}) {
    EXPECT_FALSE(KyrModels::isKept(other->id)) << other->id;
  }
  EXPECT_FALSE(KyrModels::isKept(""));
}

TEST(KyrModels, EntryWithoutRevisionIsNotInstallable) {
  Entry entry = KyrModels::coding();
  entry.revision.reset();
  EXPECT_EQ(entry.pinnedSpec(), entry.id);
  EXPECT_FALSE(entry.isInstallable());
  std::string text = platform::json::encode(entry);
  EXPECT_EQ(text.find("revision"), std::string::npos);
  EXPECT_EQ(platform::json::decode<Entry>(text), entry);
}

TEST(KyrModels, FitsFromExactlyTheMinimumMemory) {
  const std::uint64_t gib = std::uint64_t{1} << 30;
  EXPECT_TRUE(KyrModels::generalStandard().fits(24 * gib));
  EXPECT_FALSE(KyrModels::generalStandard().fits(24 * gib - 1));
  EXPECT_TRUE(KyrModels::embedding().fits(8589934592));
  Entry huge = KyrModels::coding();
  huge.minimumMemoryGB = std::int64_t{1} << 40;
  EXPECT_FALSE(huge.fits(UINT64_MAX));
}

TEST(KyrModels, ReleasedIsLocalMidnightOfTheFirstOfTheMonth) {
  std::time_t released = std::chrono::system_clock::to_time_t(KyrModels::generalStandard().released());
  std::tm local{};
  ::localtime_r(&released, &local);
  EXPECT_EQ(local.tm_year + 1900, 2024);
  EXPECT_EQ(local.tm_mon + 1, 7);
  EXPECT_EQ(local.tm_mday, 1);
  EXPECT_EQ(local.tm_hour, 0);
  EXPECT_EQ(local.tm_min, 0);
}

TEST(KyrModels, JsonRoundTripsAndRefusesUnknownWords) {
  for (const auto& entry : KyrModels::all()) {
    EXPECT_EQ(platform::json::decode<Entry>(platform::json::encode(entry)), entry) << entry.id;
  }
  nlohmann::json good = nlohmann::json::parse(platform::json::encode(KyrModels::vision()));
  struct Case {
    const char* key;
    nlohmann::json value;
  };
  const Case bad[] = {{"vendor", "meta"}, {"role", "GeneralSmall"}, {"family", nullptr}, {"releasedYear", 2025.5}};
  for (const auto& c : bad) {
    nlohmann::json document = good;
    document[c.key] = c.value;
    EXPECT_THROW(platform::json::decodeDocument<Entry>(document), platform::json::DecodeError) << c.key;
  }
  nlohmann::json missingFamily = good;
  missingFamily.erase("family");
  EXPECT_THROW(platform::json::decodeDocument<Entry>(missingFamily), platform::json::DecodeError);
}

}  // namespace
}  // namespace kyr
