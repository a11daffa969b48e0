// The JSON form of a steering record's entry: its keys, a round trip that
// keeps every float exactly, and the decoder's refusals.

#include "Lattix/index/OrlanzaAdjustment.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace lattix {
namespace {

using Entry = OrlanzaAdjustment::Entry;

TEST(OrlanzaAdjustmentEntry, WritesItsFourKeys) {
  EXPECT_EQ(platform::json::encode(Entry{"doc#0", 0.4375f, 0.25f, 2.0f}),
            R"({"partition_id":"doc#0","original_distance":0.4375,"adjusted_distance":0.25,"threshold":2})");
}

TEST(OrlanzaAdjustmentEntry, ReadsBackWhatItWrote) {
  const Entry cases[] = {
      {"doc#0", 0.4375f, 0.4375f, 4.0f},
      {"", 0.0f, 0.0f, 0.0f},
      {"é/ü \"quoted\"", 0.1f, 1e-7f, 123456.789f},
      {"max", std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), -1.5f},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.partitionId);
    EXPECT_EQ(platform::json::decode<Entry>(platform::json::encode(entry)), entry);
  }
}

TEST(OrlanzaAdjustmentEntry, RefusesMissingOrMistypedKeys) {
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {R"({"original_distance":1,"adjusted_distance":1,"threshold":1})", "Coding key `partition_id` not found."},
      {R"({"partition_id":"p","adjusted_distance":1,"threshold":1})", "Coding key `original_distance` not found."},
      {R"({"partition_id":"p","original_distance":1,"threshold":1})", "Coding key `adjusted_distance` not found."},
      {R"({"partition_id":"p","original_distance":1,"adjusted_distance":1})", "Coding key `threshold` not found."},
      {R"({"partition_id":"p","original_distance":null,"adjusted_distance":1,"threshold":1})",
       "Value not found for `original_distance` key."},
      {R"({"partition_id":7,"original_distance":1,"adjusted_distance":1,"threshold":1})",
       "Type mismatch for `partition_id` key, expected `String` type."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      platform::json::decode<Entry>(c.body);
      ADD_FAILURE() << "decoded";
    } catch (const platform::json::DecodeError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // Keys it does not know are ignored.
  EXPECT_EQ(platform::json::decode<Entry>(
                R"({"partition_id":"p","original_distance":1,"adjusted_distance":2,"threshold":3,"extra":true})"),
            (Entry{"p", 1, 2, 3}));
}

}  // namespace
}  // namespace lattix
