// The service's metrics as the Prometheus scraper reads them.

#include "Quib/providers/Metrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using ::testing::HasSubstr;

TEST(MetricsExposition, WritesTimersAsHistogramsInSeconds) {
  Metrics metrics;
  metrics.recordMilliseconds("quib.chat.stream_duration", 3000);
  const auto text = metrics.exposition();
  EXPECT_THAT(text, HasSubstr("# TYPE quib_chat_stream_duration histogram\n"));
  EXPECT_THAT(text, HasSubstr("quib_chat_stream_duration_bucket{le=\"2.5\"} 0\n"
                              "quib_chat_stream_duration_bucket{le=\"5\"} 1\n"
                              "quib_chat_stream_duration_bucket{le=\"10\"} 1\n"
                              "quib_chat_stream_duration_bucket{le=\"+Inf\"} 1\n"
                              "quib_chat_stream_duration_sum 3\n"
                              "quib_chat_stream_duration_count 1\n"));
  EXPECT_EQ(metrics.timer("quib.chat.stream_duration").count, 1);
}

TEST(MetricsExposition, WritesOnlyWhatWasUsedWithEscapedDimensions) {
  Metrics metrics;
  EXPECT_EQ(metrics.exposition(), "");
  metrics.increment("provider.llm_requests_total", {{"model", "a\"b\\c\nd"}});
  metrics.increment("provider.llm_requests_total", {{"model", "m"}}, 2);
  metrics.setGauge("quib.index.queue_depth", 4);
  EXPECT_EQ(metrics.exposition(),
            "# TYPE provider_llm_requests_total counter\n"
            "provider_llm_requests_total{model=\"a\\\"b\\\\c\\nd\"} 1\n"
            "provider_llm_requests_total{model=\"m\"} 2\n"
            "# TYPE quib_index_queue_depth gauge\n"
            "quib_index_queue_depth 4\n");
}

}  // namespace
}  // namespace quib
