#include "Kyr/home/EnvFile.h"
#include "Kyr/home/KyrEnvironmentFile.h"

#include "Kyr/home/PrivateFileError.h"
#include "Kyr/testing/ForkedProcesses.h"
#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <optional>

namespace kyr {
namespace {

using testing::modeOf;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;
using Entries = std::vector<EnvFile::Entry>;

TEST(EnvFile, ParsesTheLineGrammar) {
  struct Case {
    std::string text;
    Entries entries;
  };
  const Case cases[] = {
      {"export SUPABASE_URL=\"https://x.example/a\"", {{"SUPABASE_URL", "https://x.example/a"}}},
      {"A='single'", {{"A", "single"}}},
      {"A=\"mixed'", {{"A", "\"mixed'"}}},
      {"A=\"", {{"A", "\""}}},
      {"  KEY  =  value # not a comment  ", {{"KEY", "value # not a comment"}}},
      {"export\n=value\nno equals\n   # indented comment\n#x=1\nA=", {{"A", ""}}},
      {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"A=1\rB=2\vC=3\fD=4\xc2\x85" "E=5\xe2\x80\xa8" "F=6\xe2\x80\xa9G=7", {{"A", "1"}, {"B", "2"}, {"C", "3"},
       {"D", "4"}, {"E", "5"}, {"F", "6"}, {"G", "7"}}},
      {"export  A = \"\"", {{"A", ""}}},
      {"A B=c=d", {{"A B", "c=d"}}},
      {"A=1\nA=2", {{"A", "1"}, {"A", "2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(EnvFile::parse(c.text), c.entries) << c.text;
}

TEST(EnvFile, ReadKeepsTheLastLineOfAKeyAndRepairsBadBytes) {
  TemporaryDirectory directory;
  auto file = directory / "sample.env";
  EXPECT_TRUE(EnvFile::read(file).empty());
  writeFile(file, "A='one'\nA=\"two'\nA=\"\nB=caf\xff\r\n");
  EXPECT_EQ(EnvFile::read(file), (std::map<std::string, std::string>{{"A", "\""}, {"B", "caf\xef\xbf\xbd"}}));
  EXPECT_TRUE(EnvFile::read(directory.path()).empty());
}

TEST(EnvFile, ApplySkipsDeniedNamesAndKeepsSetValuesWithoutOverwrite) {
  TemporaryDirectory directory;
  auto file = directory / "kyr.env";
  const std::string name = "KYR_ENV_FILE_TEST_" + std::to_string(::getpid());
  ::setenv((name + "_KEEP").c_str(), "old", 1);
  ::unsetenv((name + "_NEW").c_str());
  auto variable = [](const char* key) -> std::optional<std::string> {
    const char* value = std::getenv(key);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto homeBefore = variable("KYR_HOME"), mistralBefore = variable("MISTRAL_API_KEY");
  writeFile(file, "KYR_HOME=/elsewhere\nMISTRAL_API_KEY=sk\n" + name + "_KEEP=new\n" + name + "_NEW=fresh\n");

  auto applied = EnvFile::apply(file, false, KyrEnvironmentFile::deniedKeys());
  EXPECT_EQ(applied, (std::vector<std::string>{name + "_KEEP", name + "_NEW"}));
  EXPECT_STREQ(std::getenv((name + "_KEEP").c_str()), "old");
  EXPECT_STREQ(std::getenv((name + "_NEW").c_str()), "fresh");
  EXPECT_EQ(variable("KYR_HOME"), homeBefore);
  EXPECT_EQ(variable("MISTRAL_API_KEY"), mistralBefore);

  EnvFile::apply(file, true, KyrEnvironmentFile::deniedKeys());
  EXPECT_STREQ(std::getenv((name + "_KEEP").c_str()), "new");
  ::unsetenv((name + "_KEEP").c_str());
  ::unsetenv((name + "_NEW").c_str());
}

TEST(KyrEnvironmentFile, WritesTheCanonicalFormOfAllowedKeysOnly) {
  TemporaryDirectory directory;
  auto file = directory / "kyr" / "kyr.env";
  try {
    KyrEnvironmentFile::write({{"SUPABASE_URL", "u"}, {"MISTRAL_API_KEY", "k"}}, file);
    ADD_FAILURE() << "written";
  } catch (const KyrEnvironmentFile::WriteError& error) {
    EXPECT_EQ(error.keys(), std::vector<std::string>{"MISTRAL_API_KEY"});
    EXPECT_STREQ(error.what(), "kyr.env may not hold MISTRAL_API_KEY: SUPABASE_URL and SUPABASE_ANON_KEY only");
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_THROW(KyrEnvironmentFile::write({{"SUPABASE_URL", "u\nSUPABASE_ANON_KEY=x"}}, file),
               KyrEnvironmentFile::WriteError);
  EXPECT_FALSE(std::filesystem::exists(file));

  KyrEnvironmentFile::write({{"SUPABASE_URL", "https://x.example"}, {"SUPABASE_ANON_KEY", "anon"}}, file);
  EXPECT_EQ(readFile(file),
            "# Written by a Dov app or the kyr command. Public values only.\n"
            "SUPABASE_ANON_KEY=anon\n"
            "SUPABASE_URL=https://x.example\n");
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
}

TEST(KyrEnvironmentFile, UpdateCreatesChangesAndRemovesTheFile) {
  TemporaryDirectory directory;
  KyrHome home(directory / "home");
  EXPECT_FALSE(KyrEnvironmentFile::update(home, [](auto&) {}));
  EXPECT_FALSE(std::filesystem::exists(home.kyrEnvFile()));

  EXPECT_TRUE(KyrEnvironmentFile::update(home, [](auto& entries) { entries["SUPABASE_URL"] = "https://x"; }));
  EXPECT_EQ(modeOf(home.kyrEnvFile()), 0600u);
  EXPECT_EQ(EnvFile::read(home.kyrEnvFile()), (KyrEnvironmentFile::Entries{{"SUPABASE_URL", "https://x"}}));

  EXPECT_TRUE(KyrEnvironmentFile::update(home, [](auto& entries) { entries["SUPABASE_URL"] = ""; }));
  EXPECT_FALSE(std::filesystem::exists(home.kyrEnvFile()));
}

TEST(KyrEnvironmentFile, UpdateLeavesAHandWrittenFileAloneUnlessSomethingChanges) {
  TemporaryDirectory directory;
  KyrHome home(directory.path());
  std::filesystem::create_directories(home.kyrDirectory());
  const std::string handWritten = "# mine\nSUPABASE_URL=https://x\nOTHER=1\nSUPABASE_ANON_KEY=\n";
  writeFile(home.kyrEnvFile(), handWritten);

  Entries seen;
  EXPECT_FALSE(KyrEnvironmentFile::update(home, [&](auto& entries) { seen.assign(entries.begin(), entries.end()); }));
  EXPECT_EQ(seen, (Entries{{"SUPABASE_URL", "https://x"}}));
  EXPECT_EQ(readFile(home.kyrEnvFile()), handWritten);

  EXPECT_THROW(KyrEnvironmentFile::update(home, [](auto& entries) { entries["OTHER"] = "2"; }),
               KyrEnvironmentFile::WriteError);
  EXPECT_THROW(KyrEnvironmentFile::update(home, [](auto&) { throw std::runtime_error("body failed"); }),
               std::runtime_error);
  EXPECT_EQ(readFile(home.kyrEnvFile()), handWritten);

  EXPECT_TRUE(KyrEnvironmentFile::update(home, [](auto& entries) { entries["SUPABASE_ANON_KEY"] = "anon"; }));
  EXPECT_EQ(readFile(home.kyrEnvFile()),
            "# Written by a Dov app or the kyr command. Public values only.\n"
            "SUPABASE_ANON_KEY=anon\nSUPABASE_URL=https://x\n");
}

TEST(KyrEnvironmentFile, ConcurrentUpdatesFromManyProcessesAreSerialised) {
  TemporaryDirectory directory;
  KyrHome home(directory.path());
  constexpr int processes = 12;
  auto statuses = testing::runInProcesses(processes, [&](int) {
    KyrEnvironmentFile::update(home, [](auto& entries) {
      // A read-modify-write that loses counts unless writers take turns.
      int count = entries.contains("SUPABASE_ANON_KEY") ? std::stoi(entries["SUPABASE_ANON_KEY"]) : 0;
      ::usleep(2000);
      entries["SUPABASE_ANON_KEY"] = std::to_string(count + 1);
    });
    return 0;
  });
  EXPECT_EQ(statuses, std::vector<int>(processes, 0));
  EXPECT_EQ(EnvFile::read(home.kyrEnvFile()).at("SUPABASE_ANON_KEY"), std::to_string(processes));
}

TEST(KyrEnvironmentFile, UpdateReportsALockItCannotOpen) {
  TemporaryDirectory directory;
  KyrHome home(directory.path());
  std::filesystem::create_directories(home.kyrEnvLockFile() / "in-the-way");
  bool ran = false;
  EXPECT_THROW(KyrEnvironmentFile::update(home, [&](auto&) { ran = true; }), PrivateFileError);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kyr
