#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/testing/ForkedProcesses.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Kyr/trust/ProviderKeyStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kyr {
namespace {

using namespace std::chrono_literals;
using Source = ProviderKeyRecord::Source;
using Adoption = ProviderKeyStore::Adoption;
using testing::TemporaryDirectory;

const platform::time::Timestamp monday{std::chrono::sys_seconds{std::chrono::seconds{1'769'850'900}}};

class TrustProviderKeys : public ::testing::Test {
 protected:
  TrustProviderKeys() { PrivateFile::ensureDirectory(home.root(), 0700); }

  ProviderKeyStore makeStore() {
    return ProviderKeyStore(home, [this] { return environment; });
  }

  std::uint64_t inodeOfKeyFile() const { return PrivateFile::identity(home.providersFile())->inode; }

  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
  ProviderKeyStore::Environment environment{{"MISTRAL_API_KEY", "env-mistral"}};
};

TEST_F(TrustProviderKeys, WithoutAHomeReadsTheEnvironmentAndRefusesWrites) {
  ProviderKeyStore store(std::nullopt, [this] { return environment; });
  EXPECT_FALSE(store.isFileBacked());
  EXPECT_EQ(store.value("MISTRAL_API_KEY"), "env-mistral");
  EXPECT_EQ(store.value("TINKER_API_KEY"), std::nullopt);
  environment["TINKER_API_KEY"] = "later";
  EXPECT_EQ(store.value("TINKER_API_KEY"), "later");

  const auto refusal = [&](auto write) {
    try {
      write();
    } catch (const ProviderKeyStoreError& error) {
      return error.kind();
    }
    return ProviderKeyStoreError::Kind::malformed;
  };
  EXPECT_EQ(refusal([&] { store.write("MISTRAL_API_KEY", "k", Source::typed, KyrApp::nalo(), monday); }),
            ProviderKeyStoreError::Kind::noKeyFile);
  EXPECT_EQ(refusal([&] { store.remove("MISTRAL_API_KEY"); }), ProviderKeyStoreError::Kind::noKeyFile);
  EXPECT_TRUE(store.adopt({{"MISTRAL_API_KEY", "k"}}, KyrApp::nalo(), monday).empty());
}

TEST_F(TrustProviderKeys, WritesAPrivateFileThatReadersSeeAtOnce) {
  auto store = makeStore();
  auto reader = makeStore();  // another process's view of the same home
  EXPECT_EQ(reader.value("MISTRAL_API_KEY"), "env-mistral");

  store.write("MISTRAL_API_KEY", "file-mistral", Source::typed, KyrApp::nalo(), monday + 500ms);
  EXPECT_EQ(testing::modeOf(home.keysDirectory()), 0700u);
  EXPECT_EQ(testing::modeOf(home.providersFile()), 0600u);
  EXPECT_EQ(testing::modeOf(home.providersLockFile()), 0600u);
  EXPECT_EQ(testing::readFile(home.providersLockFile()), "");
  EXPECT_EQ(reader.value("MISTRAL_API_KEY"), "file-mistral");
  EXPECT_EQ(reader.record("MISTRAL_API_KEY"),
            (ProviderKeyRecord{"file-mistral", Source::typed, KyrApp::nalo(), monday}));

  const std::string text = testing::readFile(home.providersFile());
  EXPECT_NE(text.find("\"updatedAt\" : \"2026-01-31T09:15:00Z\""), std::string::npos) << text;
  EXPECT_LT(text.find("\"source\""), text.find("\"updatedAt\""));
  EXPECT_LT(text.find("\"updatedAt\""), text.find("\"value\""));
  EXPECT_LT(text.find("\"value\""), text.find("\"writtenBy\""));

  // The same record again leaves the file alone; an empty value lets the
  // environment show through.
  const auto inode = inodeOfKeyFile();
  store.write("MISTRAL_API_KEY", "file-mistral", Source::typed, KyrApp::nalo(), monday);
  EXPECT_EQ(inodeOfKeyFile(), inode);
  store.write("MISTRAL_API_KEY", "", Source::typed, StackIdentity::stack(), monday);
  EXPECT_EQ(reader.value("MISTRAL_API_KEY"), "env-mistral");

  store.remove("MISTRAL_API_KEY");
  EXPECT_FALSE(reader.record("MISTRAL_API_KEY"));
  std::filesystem::remove(home.providersFile());
  EXPECT_TRUE(reader.records().empty());
  EXPECT_TRUE(reader.checkedRecords().empty());
}

TEST_F(TrustProviderKeys, AFileThatDoesNotDecodeIsNeverOverwritten) {
  const std::string good = R"({"value":"k","source":"typed","writtenBy":"nalo","updatedAt":"2026-01-31T09:15:00Z"})";
  const std::string bad[] = {
      R"({"MISTRAL_API_KEY":)" + good + R"(,"TINKER_API_KEY":{"value":"t","source":"typed","writtenBy":"Nalo","updatedAt":"2026-01-31T09:15:00Z"}})",
      R"({"MISTRAL_API_KEY":{"value":"k","source":"pasted","writtenBy":"kyr","updatedAt":"2026-01-31T09:15:00Z"}})",
      R"({"MISTRAL_API_KEY":{"value":"k","source":"typed","writtenBy":"kyr"}})",
      R"({"MISTRAL_API_KEY":)",
  };
  PrivateFile::ensureDirectory(home.keysDirectory(), 0700);
  auto store = makeStore();
  for (const auto& contents : bad) {
    PrivateFile::writeAtomically(contents, home.providersFile(), 0600);
    EXPECT_EQ(store.value("MISTRAL_API_KEY"), "env-mistral") << contents;
    try {
      store.checkedRecords();
      ADD_FAILURE() << "checked reading passed: " << contents;
    } catch (const ProviderKeyStoreError& error) {
      EXPECT_EQ(std::string(error.what()),
                PrivateFile::path(home.providersFile()) + " doesn't decode; both servers read it as no keys");
    }
    EXPECT_THROW(store.write("TINKER_API_KEY", "t", Source::typed, KyrApp::nalo(), monday), ProviderKeyStoreError);
    EXPECT_THROW(store.adopt({{"TINKER_API_KEY", "t"}}, KyrApp::nalo(), monday), ProviderKeyStoreError);
    EXPECT_EQ(testing::readFile(home.providersFile()), contents);
  }
}

TEST_F(TrustProviderKeys, AFileOthersMayOpenIsNotTrusted) {
  auto store = makeStore();
  store.write("MISTRAL_API_KEY", "file-mistral", Source::account, KyrApp::nalo(), monday);
  const std::string before = testing::readFile(home.providersFile());
  ::chmod(home.providersFile().c_str(), 0644);

  EXPECT_EQ(store.value("MISTRAL_API_KEY"), "env-mistral");
  const std::string tooOpen = PrivateFile::path(home.providersFile()) + " is readable or writable by others (mode 644)";
  try {
    store.checkedRecords();
    ADD_FAILURE() << "checked reading passed";
  } catch (const PrivateFileError& error) {
    EXPECT_EQ(std::string(error.what()), tooOpen);
  }
  EXPECT_THROW(store.remove("MISTRAL_API_KEY"), PrivateFileError);
  EXPECT_EQ(testing::readFile(home.providersFile()), before);

  ::chmod(home.providersFile().c_str(), 0600);
  EXPECT_EQ(store.value("MISTRAL_API_KEY"), "file-mistral");
}

TEST_F(TrustProviderKeys, AdoptionKeepsAccountKeysAndUnchangedValues) {
  auto store = makeStore();
  EXPECT_TRUE(store.adopt({{"OTHER_KEY", "x"}, {"TINKER_API_KEY", ""}}, KyrApp::nalo(), monday).empty());
  EXPECT_FALSE(PrivateFile::exists(home.providersLockFile()));

  store.write("MISTRAL_API_KEY", "from-account", Source::account, KyrApp::nalo(), monday);
  EXPECT_EQ(store.adopt({{"MISTRAL_API_KEY", "typed-one"}, {"TINKER_API_KEY", "tinker"}, {"OTHER_KEY", "x"}},
                        KyrApp::ormick(), monday + 1h),
            (std::map<std::string, Adoption>{{"MISTRAL_API_KEY", Adoption::keptAccount},
                                             {"TINKER_API_KEY", Adoption::set}}));
  EXPECT_EQ(store.record("TINKER_API_KEY"),
            (ProviderKeyRecord{"tinker", Source::typed, KyrApp::ormick(), monday + 1h}));
  EXPECT_FALSE(store.record("OTHER_KEY"));

  const auto inode = inodeOfKeyFile();
  EXPECT_EQ(store.adopt({{"TINKER_API_KEY", "tinker"}}, KyrApp::nalo(), monday + 2h),
            (std::map<std::string, Adoption>{{"TINKER_API_KEY", Adoption::alreadySet}}));
  EXPECT_EQ(inodeOfKeyFile(), inode);
  EXPECT_EQ(store.record("TINKER_API_KEY")->updatedAt, monday + 1h);
}

TEST_F(TrustProviderKeys, WritersInManyProcessesLoseNoKey) {
  const auto statuses = testing::runInProcesses(12, [this](int index) {
    makeStore().write("KEY_" + std::to_string(index), "value-" + std::to_string(index), Source::typed,
                      KyrApp::nalo(), monday);
    return 0;
  });
  EXPECT_EQ(statuses, std::vector<int>(12, 0));
  const auto records = makeStore().checkedRecords();
  EXPECT_EQ(records.size(), 12u);
  for (int index = 0; index < 12; ++index) {
    EXPECT_EQ(records.at("KEY_" + std::to_string(index)).value, "value-" + std::to_string(index));
  }
}

TEST_F(TrustProviderKeys, SharedKeysOfAnEnvironmentFile) {
  const auto file = directory / "app.env";
  testing::writeFile(file, "MISTRAL_API_KEY=\"m-key\"\nexport TINKER_API_KEY=\nOTHER_KEY=x\n# TINKER_API_KEY=old\n");
  EXPECT_EQ(ProviderKeyStore::sharedKeys(file), (ProviderKeyStore::Environment{{"MISTRAL_API_KEY", "m-key"}}));
  EXPECT_TRUE(ProviderKeyStore::sharedKeys(directory / "missing.env").empty());
}

}  // namespace
}  // namespace kyr
