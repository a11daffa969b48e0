// The spdlog adapter of TunkLogger and the one-argument forms.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "Tunk/logging/BackendTunkLogger.h"
#include "Tunk/testing/RecordingLogger.h"

namespace tunk::logging {
namespace {

class BackendLoggerTest : public ::testing::Test {
 protected:
  BackendLoggerTest() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(output);
    // level | message | source file | function
    sink->set_pattern("%l|%v|%g|%!");
    base = std::make_shared<spdlog::logger>("lattix", sink);
    base->set_level(spdlog::level::trace);
  }

  std::ostringstream output;
  std::shared_ptr<spdlog::logger> base;
};

TEST_F(BackendLoggerTest, WritesTheMessageAsGivenAtTheSameLevelWithoutTheSource) {
  BackendTunkLogger logger(base);
  logger.warning("TunkMothershipServer", "port {} taken: 50%");
  logger.error("");
  logger.info(std::nullopt, "three");
  logger.debug("four");
  EXPECT_EQ(output.str(),
            "warning|port {} taken: 50%|Tunk/TunkLogger|warning\n"
            "error||Tunk/TunkLogger|error\n"
            "info|three|Tunk/TunkLogger|info\n"
            "debug|four|Tunk/TunkLogger|debug\n");
  EXPECT_EQ(logger.base(), base);
}

TEST_F(BackendLoggerTest, LinesBelowTheWrappedLevelAreDropped) {
  base->set_level(spdlog::level::warn);
  BackendTunkLogger logger(base);
  logger.debug("d");
  logger.info("i");
  logger.warning("w");
  logger.error("e");
  EXPECT_EQ(output.str(), "warning|w|Tunk/TunkLogger|warning\nerror|e|Tunk/TunkLogger|error\n");
}

TEST(TunkLoggerTest, OneArgumentFormsReachTheConformerWithoutSource) {
  testing::RecordingLogger logger;
  logger.info("M");
  logger.warning("Source", "W");
  EXPECT_EQ(logger.lines(), (std::vector<testing::LogLine>{{TunkLogLevel::info, std::nullopt, "M"},
                                                           {TunkLogLevel::warning, "Source", "W"}}));
}

}  // namespace
}  // namespace tunk::logging
