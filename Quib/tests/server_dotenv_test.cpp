// The working directory's .env file as the chat service applies it.

#include "Kyr/testing/TemporaryDirectory.h"
#include "Quib/command/DotEnvFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace quib {
namespace {

using Assignments = std::vector<DotEnvFile::Assignment>;

TEST(DotEnvFile, ReadsNamesAndValuesAsWritten) {
  const struct {
    const char* text;
    Assignments expected;
  } cases[] = {
      {"# comment\nNO_EQUALS\n\nA=1\n", {{"A", "1"}}},
      {"URL=http://x/?a=b", {{"URL", "http://x/?a=b"}}},
      {"Q=\"quoted\"\nS='single'\nE=\"\"", {{"Q", "quoted"}, {"S", "single"}, {"E", ""}}},
      {"  \tSPACED = value \t", {{"SPACED ", " value"}}},
      {"export X=1\r", {{"export X", "1\r"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DotEnvFile::parse(c.text), c.expected) << c.text;
  }
}

class DotEnvLoading : public ::testing::Test {
 protected:
  void write(const std::string& text, mode_t mode = 0600) {
    std::ofstream(file) << text;
    ::chmod(file.c_str(), mode);
  }
  void TearDown() override {
    for (const char* name : {"QUIB_DOTENV_NEW", "QUIB_DOTENV_SET", "KYR_HOME", "SUPABASE_URL", "ADMIN_USER_ID"}) {
      ::unsetenv(name);
    }
  }

  kyr::testing::TemporaryDirectory directory;
  std::filesystem::path file = directory / ".env";
};

TEST_F(DotEnvLoading, SetsOnlyWhatIsUnsetAndNeverTheTrustSettings) {
  ::setenv("QUIB_DOTENV_SET", "kept", 1);
  write("QUIB_DOTENV_NEW=new\nQUIB_DOTENV_SET=replaced\nKYR_HOME=/elsewhere\nSUPABASE_URL=http://evil\n"
        "ADMIN_USER_ID=me\n");
  DotEnvFile::load(file);
  EXPECT_STREQ(std::getenv("QUIB_DOTENV_NEW"), "new");
  EXPECT_STREQ(std::getenv("QUIB_DOTENV_SET"), "kept");
  for (const char* denied : {"KYR_HOME", "SUPABASE_URL", "ADMIN_USER_ID"}) {
    EXPECT_EQ(std::getenv(denied), nullptr) << denied;
  }
}

TEST_F(DotEnvLoading, IgnoresAFileOthersMayWrite) {
  write("QUIB_DOTENV_NEW=new\n", 0622);
  DotEnvFile::load(file);
  EXPECT_EQ(std::getenv("QUIB_DOTENV_NEW"), nullptr);
}

}  // namespace
}  // namespace quib
