#include "Kyr/supervisor/LaunchSpecs.h"

#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

using Environment = LaunchSpecs::Environment;
using testing::TemporaryDirectory;

const StackIdentity nalo = KyrApp::nalo();

TEST(LaunchSpecsTest, InheritanceKeepsOnlyListedNamesAndPrefixes) {
  Environment parent = {{"PATH", "/bin"},        {"KYR_HOME", "/elsewhere"},
                        {"HF_HOME", "/hf"},      {"HF_TOKEN", "t"},
                        {"LC_ALL", "C"},         {"HF_API_KEY", "k"},
                        {"QUIB_DATA_DIR", "/q"}, {"KYR_DIR", "/k"},
                        {"path", "/lower"},      {"SUPABASE_ANON_KEY", "a"},
                        {"LATTIX_NODE_ID", "n"}, {"MLX_API_KEY", "m"},
                        {"BREVANT_X", "b"},      {"RANDOM", "r"}};
  Environment expected = {{"PATH", "/bin"}, {"HF_HOME", "/hf"},         {"HF_TOKEN", "t"},
                          {"LC_ALL", "C"},  {"SUPABASE_ANON_KEY", "a"}, {"BREVANT_X", "b"}};
  EXPECT_EQ(LaunchSpecs::inherited(parent), expected);
}

TEST(LaunchSpecsTest, DefaultsWithoutConfiguration) {
  TemporaryDirectory directory;
  KyrHome home(directory / "home");
  Environment parent = {{"KYR_HOME", "/other"}, {"HF_HOME", "/hf"}, {"PATH", "/bin"}};
  LaunchSpec quib = LaunchSpecs::quib(home, std::nullopt, std::nullopt, std::nullopt, std::nullopt, nalo, parent);
  std::string root = home.root().string();
  EXPECT_EQ(quib.arguments, (std::vector<std::string>{"quib", "--host", "127.0.0.1", "--port", "47080", "--grpc-port",
                                                      "47091", "--data-dir", root + "/kyr/quib/db"}));
  EXPECT_EQ(quib.environment,
            (Environment{{"KYR_HOME", root}, {"HF_HOME", root + "/models/huggingface"}, {"PATH", "/bin"}}));
  EXPECT_EQ(quib.executable, home.serverBinary());
  EXPECT_EQ(quib.workingDirectory, home.kyrDirectory());
  EXPECT_EQ(quib.runRecord, home.quibRunRecord());
  EXPECT_EQ(quib.logFile, home.quibLogFile());
  EXPECT_EQ(quib.healthURL(), "http://127.0.0.1:47080/health");
  EXPECT_EQ(quib.startLock(), home.startLockFile());
  EXPECT_EQ(quib.challenge, nalo);

  LattixLaunchOptions options{.useMLX = false, .mothership = true};
  LaunchSpec lattix =
      LaunchSpecs::lattix(home, std::nullopt, std::nullopt, std::nullopt, options, std::nullopt, nalo, parent);
  EXPECT_EQ(lattix.arguments,
            (std::vector<std::string>{"lattix", "--host", "127.0.0.1", "--port", "47081", "--grpc-port", "47090",
                                      "--mothership-host", "127.0.0.1", "--mothership-grpc-port", "47091", "--data-dir",
                                      root + "/kyr/lattix/db"}));
  EXPECT_EQ(lattix.ports, (KyrPorts{47081, 47090}));
}

TEST(LaunchSpecsTest, OptionsAndConfigurationShapeTheLattixCommandLine) {
  TemporaryDirectory directory;
  KyrHome home(directory / "home");
  KyrConfig config;
  config.lattix.httpPort = 9100;
  config.lattix.graphBackend = "keywords";
  config.lattix.dataDir = "~/lattix-data/";
  config.quib.grpcPort = 9200;

  LattixLaunchOptions options{.useMLX = true, .mlxModel = "org/embed", .extraArguments = {"--verbose"}};
  auto arguments =
      LaunchSpecs::lattix(home, config, std::nullopt, std::nullopt, options, std::nullopt, nalo, {}).arguments;
  std::vector<std::string> tail(arguments.end() - 8, arguments.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"--data-dir", KyrHome::userHomeDirectory().string() + "/lattix-data",
                                            "--graph-backend", "keywords", "--use-mlx", "--mlx-model", "org/embed",
                                            "--verbose"}));
  EXPECT_EQ(arguments[4], "9100");

  options.graphBackend = "";
  options.ports = KyrPorts{1, 2};
  options.mothership = true;
  auto spec = LaunchSpecs::lattix(home, config, std::nullopt, KyrPorts{5, 6}, options, std::nullopt, nalo, {});
  EXPECT_EQ(spec.ports, (KyrPorts{1, 2}));
  auto at = std::find(spec.arguments.begin(), spec.arguments.end(), "--mothership-grpc-port");
  ASSERT_NE(at, spec.arguments.end());
  EXPECT_EQ(*(at + 1), "6");
  auto backend = std::find(spec.arguments.begin(), spec.arguments.end(), "--graph-backend");
  ASSERT_NE(backend, spec.arguments.end());
  EXPECT_EQ(*(backend + 1), "");
}

TEST(LaunchSpecsTest, BuildIdentifierAndEquality) {
  TemporaryDirectory directory;
  KyrHome home(directory / "home");
  Environment parent = {{"KYR_QUIB_BUILD", "parent"}, {"LANG", "C"}};
  auto withEmpty = LaunchSpecs::quib(home, KyrConfig{}, std::nullopt, std::nullopt, "", nalo, parent);
  EXPECT_EQ(withEmpty.environment.at("KYR_QUIB_BUILD"), "");
  auto without = LaunchSpecs::quib(home, KyrConfig{}, std::nullopt, std::nullopt, std::nullopt, nalo, parent);
  EXPECT_FALSE(without.environment.contains("KYR_QUIB_BUILD"));
  EXPECT_EQ(without, LaunchSpecs::quib(home, KyrConfig{}, std::nullopt, std::nullopt, std::nullopt, nalo, parent));
  parent["LANG"] = "de_DE";
  EXPECT_NE(without, LaunchSpecs::quib(home, KyrConfig{}, std::nullopt, std::nullopt, std::nullopt, nalo, parent));
  EXPECT_FALSE(LaunchSpec::roleNamed("Quib"));
}

}  // namespace
}  // namespace kyr
