#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace kyr {
namespace {

struct Run {
  int status;
  std::string output;  // standard output and error
};

Run runProvision(const std::string& kyrHome) {
  const std::string command = "KYR_HOME='" + kyrHome + "' " KYR_PROVISION_PROGRAM " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, {}};
  std::string output;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(KyrProvisionTool, ProvisionsTheHomeOnceAndPrintsItsPath) {
  testing::TemporaryDirectory temp;
  const KyrHome home(temp / "home");
  const auto first = runProvision((temp / "home").string() + "/");
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(first.output, home.description() + "\n");
  const auto secret = home.readSecret(StackIdentity::stack());
  ASSERT_TRUE(secret);
  ASSERT_TRUE(home.layout());
  EXPECT_EQ(home.layout()->createdBy, StackIdentity::stack());

  EXPECT_EQ(runProvision(home.description()).status, 0);
  EXPECT_EQ(home.readSecret(StackIdentity::stack()), secret);
}

TEST(KyrProvisionTool, RefusesARelativeHome) {
  const auto run = runProvision("relative/dir");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "Error: KYR_HOME must be an absolute path, got \"relative/dir\"\n");
}

}  // namespace
}  // namespace kyr
