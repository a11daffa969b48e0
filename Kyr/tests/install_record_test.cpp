#include "Kyr/home/KyrInstallRecord.h"

#include "Kyr/home/PrivateFileError.h"
#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

using namespace std::chrono;
using testing::modeOf;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

const platform::time::Timestamp installed = sys_days{2026y / 3 / 1} + 10h + 15min + 30s;

KyrInstallRecord bundled() {
  return {1, std::string(64, 'a'), StackIdentity::stack(), KyrInstallSource::bundled, std::nullopt, "1.4.0",
          installed};
}

class InstallRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(home.kyrDirectory()); }
  TemporaryDirectory directory;
  KyrHome home{directory.path()};
};

TEST_F(InstallRecordTest, WritesAPrivateRecordWithoutAnAbsentCheckout) {
  EXPECT_EQ(KyrInstallRecord::load(home), std::nullopt);
  bundled().write(home);
  EXPECT_EQ(modeOf(home.kyrInstallRecord()), 0600u);
  EXPECT_EQ(readFile(home.kyrInstallRecord()),
            "{\n  \"appVersion\" : \"1.4.0\",\n  \"contract\" : 1,\n  \"installedAt\" : \"2026-03-01T10:15:30Z\",\n"
            "  \"installedBy\" : \"kyr\",\n  \"sha256\" : \"" + std::string(64, 'a') + "\",\n"
            "  \"source\" : \"bundled\"\n}");
  EXPECT_EQ(KyrInstallRecord::load(home), bundled());

  KyrInstallRecord local = bundled();
  local.source = KyrInstallSource::local;
  local.installedBy = KyrApp::nalo();
  local.checkout = KyrCheckoutRecord{"/src/stack", "abc123", "release"};
  local.write(home);
  EXPECT_EQ(KyrInstallRecord::load(home), local);
}

TEST_F(InstallRecordTest, LoadTakesTheRecordWholeOrNotAtAll) {
  const std::string base = R"("contract": 1, "sha256": "s", "installedBy": "nalo", "appVersion": "dev",)"
                           R"( "installedAt": "2026-03-01T10:15:30Z")";
  struct Case {
    std::string content;
    bool loads;
  };
  const Case cases[] = {
      {"{" + base + R"(, "source": "local"})", true},
      {"{" + base + R"(, "source": "local", "checkout": null, "newer": true})", true},
      {"{" + base + R"(, "source": "Local"})", false},
      {"{" + base + R"(, "source": "copied"})", false},
      {"{" + base + R"(, "source": "local", "checkout": {"path": "/p", "commit": "c"}})", false},
      {"{" + base + R"(, "source": "local", "contract": 1.5})", false},
      {R"({"contract": 1, "sha256": "s", "installedBy": "Nalo", "appVersion": "dev",)"
       R"( "installedAt": "2026-03-01T10:15:30Z", "source": "local"})", false},
      {"", false},
  };
  for (const auto& c : cases) {
    writeFile(home.kyrInstallRecord(), c.content);
    auto record = KyrInstallRecord::load(home);
    EXPECT_EQ(record.has_value(), c.loads) << c.content;
    if (record) {
      EXPECT_EQ(record->checkout, std::nullopt);
      record->write(home);
      EXPECT_EQ(readFile(home.kyrInstallRecord()).find("checkout"), std::string::npos);
    }
  }
}

TEST_F(InstallRecordTest, FractionsOfASecondAreNotKept) {
  KyrInstallRecord record = bundled();
  record.installedAt += 400ms;
  record.write(home);
  auto loaded = KyrInstallRecord::load(home);
  ASSERT_TRUE(loaded);
  EXPECT_NE(*loaded, record);
  EXPECT_EQ(loaded->installedAt, installed);
}

TEST_F(InstallRecordTest, WriteNeedsTheStackFolder) {
  KyrHome elsewhere(directory / "absent");
  EXPECT_THROW(bundled().write(elsewhere), PrivateFileError);
}

TEST(KyrInstallRecord, Summaries) {
  KyrInstallRecord record = bundled();
  EXPECT_EQ(record.summary(), "Installed by 1.4.0");
  record.checkout = KyrCheckoutRecord{"/src/stack", "abc123", "debug"};
  EXPECT_EQ(record.summary(), "Installed by 1.4.0");
  record.source = KyrInstallSource::local;
  EXPECT_EQ(record.summary(), "Your build @ abc123 from /src/stack");
  record.checkout.reset();
  record.appVersion = "dev";
  EXPECT_EQ(record.summary(), "Your build (dev)");
}

}  // namespace
}  // namespace kyr
