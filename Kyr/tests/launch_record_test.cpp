#include "Kyr/supervisor/LaunchRecord.h"

#include "Kyr/supervisor/FileDigest.h"
#include "Kyr/supervisor/LaunchSpecs.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Hex.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

using namespace std::chrono;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

const platform::time::Timestamp t0 = sys_days{2026y / 3 / 1} + 10h;

TEST(LaunchRecordTest, LiesBesideItsRunRecord) {
  EXPECT_EQ(LaunchRecord::url("/h/kyr/run/quib.json"), "/h/kyr/run/quib.launch.json");
  EXPECT_EQ(LaunchRecord::url("/h/kyr/run/quib"), "/h/kyr/run/quib.launch.json");
  EXPECT_EQ(LaunchRecord::url("/h/run/a.b.json"), "/h/run/a.b.launch.json");
}

TEST(LaunchRecordTest, LeavesSecretLikeVariablesOut) {
  LaunchRecord::Environment environment = {{"PATH", "/bin"},        {"KYR_HOME", "/h"}, {"SUPABASE_ANON_KEY", "a"},
                                           {"OPENAI_API_KEY", "k"}, {"hf_token", "t"},  {"PASSWORD", "p"},
                                           {"db_password", "x"}};
  EXPECT_EQ(LaunchRecord::recordable(environment),
            (LaunchRecord::Environment{{"PATH", "/bin"}, {"KYR_HOME", "/h"}, {"PASSWORD", "p"}}));
}

TEST(LaunchRecordTest, WritesReadsAndRebuildsTheSpec) {
  TemporaryDirectory directory;
  KyrHome home(directory / "home");
  LaunchSpec spec = LaunchSpecs::quib(home, KyrConfig{}, std::nullopt, std::nullopt, std::nullopt, KyrApp::nalo(),
                                      {{"HF_HOME", "/recorded"}, {"PATH", "/bin"}});
  spec.environment["HF_HOME"] = "/recorded";
  LaunchRecord record = LaunchRecord::of(spec, std::nullopt, t0);
  auto file = LaunchRecord::url(spec.runRecord);
  record.write(file);
  EXPECT_EQ(testing::modeOf(file), 0600u);
  EXPECT_EQ(readFile(file).find("launcher"), std::string::npos);
  auto loaded = LaunchRecord::load(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, record);

  LaunchSpec again = loaded->spec({{"HF_HOME", "/parent"}, {"LANG", "C"}, {"EXTRA", "x"}});
  EXPECT_EQ(again.environment.at("HF_HOME"), "/recorded");
  EXPECT_EQ(again.environment.at("LANG"), "C");
  EXPECT_FALSE(again.environment.contains("EXTRA"));
  EXPECT_EQ(again.arguments, spec.arguments);
  EXPECT_EQ(again.executable, spec.executable);
  EXPECT_FALSE(again.challenge);

  LaunchSpec bare = loaded->spec({});
  EXPECT_EQ(bare.environment, record.environment);
}

TEST(LaunchRecordTest, RefusesRecordsWithoutRequiredKeysOrAnUnknownRole) {
  TemporaryDirectory directory;
  auto file = directory / "quib.launch.json";
  std::string base = R"({"arguments":[],"binary":"/b","environment":{},"logFile":"/l","ports":{"grpc":2,"http":1},)"
                     R"("runRecord":"/r","workingDirectory":"/w")";
  writeFile(file, base + R"(,"role":"quib","recordedAt":"2026-03-01T10:00:00Z"})");
  ASSERT_TRUE(LaunchRecord::load(file));
  EXPECT_FALSE(LaunchRecord::load(file)->launcher);
  writeFile(file, base + R"(,"role":"quib"})");
  EXPECT_FALSE(LaunchRecord::load(file));
  writeFile(file, base + R"(,"role":"Quib","recordedAt":"2026-03-01T10:00:00Z"})");
  EXPECT_FALSE(LaunchRecord::load(file));
  EXPECT_FALSE(LaunchRecord::load(directory / "missing.json"));
}

TEST(FileDigestTest, HashesInChunksAsAWhole) {
  TemporaryDirectory directory;
  writeFile(directory / "empty", "");
  EXPECT_EQ(FileDigest::sha256(directory / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  for (std::size_t size : {std::size_t(1) << 20, (std::size_t(1) << 20) + 3}) {
    std::string bytes(size, 'x');
    bytes[size - 1] = 'y';
    writeFile(directory / "big", bytes);
    auto whole = platform::crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(FileDigest::sha256(directory / "big"), platform::crypto::hexEncode(whole));
  }
  EXPECT_THROW(FileDigest::sha256(directory / "missing"), std::exception);
}

}  // namespace
}  // namespace kyr
