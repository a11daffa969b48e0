// The service logger: which entries reach the ordinary log, and the event
// lines it writes beside them.

#include "Lattix/logging/LattixLogger.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

namespace lattix {
namespace {

using Service = LattixLogger::ServicesType;
using Flow = LattixLogger::DatabaseFlow;

class LoggerOutputs : public ::testing::Test {
 protected:
  LoggerOutputs() : events(std::tmpfile()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(ordinary);
    sink->set_pattern("%l %v");
    base = std::make_shared<spdlog::logger>("test", sink);
    base->set_level(spdlog::level::debug);
  }
  ~LoggerOutputs() override { std::fclose(events); }

  LattixLogger logger(spdlog::level::level_enum threshold = spdlog::level::debug) {
    base->set_level(threshold);
    return LattixLogger(base, events);
  }

  std::vector<nlohmann::json> eventLines() {
    std::fflush(events);
    std::rewind(events);
    std::vector<nlohmann::json> lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, events)) lines.push_back(platform::json::parse(buffer));
    return lines;
  }

  std::ostringstream ordinary;
  std::FILE* events;
  std::shared_ptr<spdlog::logger> base;
};

TEST_F(LoggerOutputs, WritesEventLinesOnlyForAServiceAndAboveDebugUnlessExternalOnly) {
  const LattixLogger::RequestTag request{"req-1", "owner-a"};
  logger().info([] { return "no service"; }, {.request = request});
  logger().debug([] { return "debug stays ordinary"; }, {.service = Service::database});
  logger().debug([] { return "debug, external only"; }, {.service = Service::database, .externalOnly = true});
  logger().warning([] { return "unnamed"; }, {.service = Service::database});

  EXPECT_EQ(ordinary.str(),
            "info no service requestID=req-1\n"
            "debug debug stays ordinary service=Database\n"
            "warning unnamed service=Database\n");
  const auto lines = eventLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["msg"], "debug, external only");
  EXPECT_EQ(lines[0]["level"], "debug");
  EXPECT_FALSE(lines[1].contains("event"));
  EXPECT_EQ(lines[1]["level"], "warning");
}

TEST_F(LoggerOutputs, LeavesOutEmptyRequestIdsAndOwners) {
  logger().info([] { return "m"; }, {.event = "Put Batch", .service = Service::database,
                                     .request = LattixLogger::RequestTag{"", ""}});
  EXPECT_EQ(ordinary.str(), "info m requestID= service=Database\n");
  const auto lines = eventLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["event"], "Put Batch");
  EXPECT_FALSE(lines[0].contains("requestId"));
  EXPECT_FALSE(lines[0].contains("ownerId"));
}

TEST_F(LoggerOutputs, AFlowWritesASecondLineUnderItsName) {
  const struct {
    Flow flow;
    const char* service;
    const char* key;
    const char* id;
  } cases[] = {
      {Flow::chat(), "Flow: Chat", nullptr, nullptr},
      {Flow::embed("doc-1"), "Flow: Embed", "documentId", "doc-1"},
      {Flow::dralm("part-1"), "Flow: Dralm", "partitionId", "part-1"},
  };
  for (const auto& c : cases) {
    logger().info([] { return "a/b"; }, {.event = "Table Search", .service = Service::database,
                                         .request = LattixLogger::RequestTag{"r", "o"}, .flow = c.flow});
  }
  const auto lines = eventLines();
  ASSERT_EQ(lines.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].service);
    auto first = lines[2 * i];
    auto second = lines[2 * i + 1];
    EXPECT_EQ(first["service"], "Database");
    EXPECT_EQ(second["service"], cases[i].service);
    EXPECT_EQ(second["requestId"], "r");
    EXPECT_EQ(second["ownerId"], "o");
    if (cases[i].key) {
      EXPECT_EQ(second[cases[i].key], cases[i].id);
      second.erase(cases[i].key);
    }
    second["service"] = "Database";
    EXPECT_EQ(first, second);
  }
}

TEST_F(LoggerOutputs, AnEventLineIsWrittenWhateverTheOrdinaryThreshold) {
  logger(spdlog::level::warn).info([] { return "quiet"; }, {.service = Service::embedding});
  EXPECT_EQ(ordinary.str(), "");
  ASSERT_EQ(eventLines().size(), 1u);
}

}  // namespace
}  // namespace lattix
