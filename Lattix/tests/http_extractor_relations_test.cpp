// The extraction status and switch with the node's code-relation queue: its
// counters show in the status, and switching extraction off lets go of the
// readings still waiting. The router is driven in process so the test can
// hold a reading in the queue's worker.

#include "Lattix/http/routes/ExtractorRoutes.h"
#include "Lattix/providers/extraction/KeywordGraphExtractionProvider.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/CapturedLog.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace lattix {
namespace {

using testing::CapturedLog;
using testing::eventually;

// A relate step that holds the first reading until the test lets it go.
class HeldRelate {
 public:
  CodeRelationQueue::Relate function() {
    return [this](const BatchPutItem&, const DatabaseRequest&) {
      std::unique_lock lock(mutex_);
      ++started_;
      released_.wait(lock, [&] { return open_; });
    };
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    released_.notify_all();
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
  int started_ = 0;
};

BatchPutItem codeItem(std::string id) {
  BatchPutItem item;
  item.id = std::move(id);
  item.texts = {"struct Engine {}"};
  item.mediaType = MediaType::code;
  return item;
}

http::server::Request call(std::string method, std::string body = {}) {
  http::server::Request request;
  request.method = std::move(method);
  request.target = request.path = "/v1/graph/extractor";
  request.body = std::move(body);
  return request;
}

class ExtractorRelations : public ::testing::Test {
 protected:
  ExtractorRelations() {
    GraphExtractorGate::Configuration configuration;
    configuration.inner = std::make_shared<KeywordGraphExtractionProvider>();
    configuration.keywords = configuration.inner;
    configuration.busyApps = [] { return std::vector<std::string>{}; };
    configuration.logger = log.logger();
    gate = std::make_shared<GraphExtractorGate>(std::move(configuration));
  }

  ExtractorStatus answer(const http::server::Router& router, const http::server::Request& request) {
    http::server::Context context(http::server::Peer{"127.0.0.1", 50000}, nullptr, log.logger());
    const auto response = router.handle(request, context);
    EXPECT_EQ(response.status, 200) << response.body;
    return platform::json::decode<ExtractorStatus>(response.body);
  }

  CapturedLog log;
  std::shared_ptr<GraphExtractorGate> gate;
  const kyr::StackMode open = kyr::StackMode::lattix({});
};

TEST_F(ExtractorRelations, SwitchingOffLetsGoOfWaitingReadingsAndSaysHowMany) {
  HeldRelate relate;
  auto queue = std::make_shared<CodeRelationQueue>(relate.function(), 20000, [] { return true; }, log.logger());
  http::server::Router router;
  registerExtractorRoutes(router, gate, queue, open);

  queue->enqueue({codeItem("a"), codeItem("b"), codeItem("c"), codeItem("d")}, DatabaseRequest::forOwner("ann"));
  ASSERT_TRUE(eventually([&] { return relate.started() == 1 && queue->pending() == 3; }));
  EXPECT_EQ(answer(router, call("GET")).relationsPending, 3);

  const auto off = answer(router, call("PUT", R"({"enabled":false})"));
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(off.relationsPending, 0);
  EXPECT_EQ(off.relationsDropped, 0);
  EXPECT_NE(log.text().find("Graph extraction off: 3 waiting code relation(s) let go"), std::string::npos);

  // The reading in progress goes on and is counted as read.
  relate.release();
  ASSERT_TRUE(eventually([&] { return queue->read() == 1; }));
  EXPECT_EQ(answer(router, call("GET")).relationsRead, 1);

  // Nothing waiting: switching off again logs nothing; switching on leaves
  // the queue alone.
  const auto before = log.lines().size();
  answer(router, call("PUT", R"({"enabled":false})"));
  EXPECT_TRUE(answer(router, call("PUT", R"({"enabled":true})")).enabled);
  const auto lines = log.lines();
  for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(before); line != lines.end(); ++line) {
    EXPECT_EQ(line->find("let go"), std::string::npos) << *line;
  }
}

TEST_F(ExtractorRelations, ANodeWithoutAQueueCountsNothingAndLogsNothingOnSwitchingOff) {
  http::server::Router router;
  registerExtractorRoutes(router, gate, nullptr, open);
  const auto off = answer(router, call("PUT", R"({"enabled":false})"));
  EXPECT_EQ(off.relationsPending, 0);
  EXPECT_EQ(off.relationsRead, 0);
  EXPECT_EQ(off.relationsDropped, 0);
  EXPECT_EQ(log.text().find("let go"), std::string::npos);
}

}  // namespace
}  // namespace lattix
