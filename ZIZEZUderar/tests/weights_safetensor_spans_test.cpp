// Tensors of a safetensors file in file order, and contiguous load groups.
#include "ZIZEZUderar/weights/SafetensorSpans.h"

#include "array/Ops.h"
#include "array/Safetensors.h"
#include "platform/json/Errors.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <system_error>

namespace zizezuderar {
namespace {

namespace fs = std::filesystem;

class SafetensorSpansTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("spans-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  // A file of an 8-byte little-endian length `declared`, then `header`, then
  // `tail` bytes.
  fs::path writeRaw(const std::string& header, std::uint64_t declared, std::size_t tail = 0) {
    const fs::path path = directory_ / "raw.safetensors";
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 8; ++i) out.put(static_cast<char>((declared >> (8 * i)) & 0xFF));
    out << header << std::string(tail, '\0');
    return path;
  }
  fs::path writeHeader(const std::string& header) { return writeRaw(header, header.size()); }

  fs::path directory_;
};

TEST_F(SafetensorSpansTest, ListsTheTensorsOfAWrittenFileInFileOrder) {
  const fs::path path = directory_ / "model.safetensors";
  nd::saveArrays({{"b.weight", nd::zeros({4, 4})},
                  {"a.bias", nd::zeros({3}, nd::Dtype::bfloat16)},
                  {"c.scales", nd::zeros({2, 5}, nd::Dtype::int32)}},
                 {{"format", "mlx"}}, path);
  const auto spans = safetensorSpansInFileOrder(path);
  // The writer lays tensors out in name order.
  EXPECT_EQ(spans, (std::vector<SafetensorSpan>{{"a.bias", 6}, {"b.weight", 64}, {"c.scales", 40}}));
}

TEST_F(SafetensorSpansTest, SortsByBeginAndSkipsMetadata) {
  EXPECT_EQ(safetensorSpansInFileOrder(
                writeHeader(R"({"b": {"dtype": "F32", "data_offsets": [100, 140]}, "a": {"data_offsets": [0, 100]},)"
                            R"( "__metadata__": {"format": "pt"}, "z": {"data_offsets": [10, 10]}})")),
            (std::vector<SafetensorSpan>{{"a", 100}, {"z", 0}, {"b", 40}}));
  EXPECT_TRUE(safetensorSpansInFileOrder(writeHeader(R"({"__metadata__": {"x": "y"}})")).empty());
}

TEST_F(SafetensorSpansTest, RefusesMalformedHeaders) {
  const char* headers[] = {
      "[]",
      R"({"a": 3})",
      R"({"a": {"dtype": "F32"}})",
      R"({"a": {"data_offsets": [10, 5]}})",
      R"({"a": {"data_offsets": [1]}})",
      R"({"a": {"data_offsets": [1, 2, 3]}})",
      R"({"a": {"data_offsets": ["0", "4"]}})",
      R"({"a": {"data_offsets": [-4, 4]}})",
      R"({"a": {"data_offsets": [0, 4.5]}})",
  };
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    EXPECT_THROW(safetensorSpansInFileOrder(writeHeader(header)), MalformedSafetensorsHeader);
  }
  EXPECT_THROW(safetensorSpansInFileOrder(writeRaw("{}", 0, 64)), MalformedSafetensorsHeader);
  EXPECT_THROW(safetensorSpansInFileOrder(writeRaw("{}", 512ull * 1024 * 1024 + 1, 64)), MalformedSafetensorsHeader);
  // A length that runs past the end of the file.
  EXPECT_THROW(safetensorSpansInFileOrder(writeRaw("{}", 400)), MalformedSafetensorsHeader);
  const fs::path shortFile = directory_ / "short.safetensors";
  std::ofstream(shortFile) << "1234";
  EXPECT_THROW(safetensorSpansInFileOrder(shortFile), MalformedSafetensorsHeader);
  // Text that is not JSON is the parser's error; a missing file the system's.
  EXPECT_THROW(safetensorSpansInFileOrder(writeHeader("{not json")), platform::json::DecodeError);
  EXPECT_THROW(safetensorSpansInFileOrder(directory_ / "missing.safetensors"), std::system_error);
}

TEST(ContiguousLoadGroupsTest, CutsAtEachFractionOfTheTotal) {
  using Ranges = std::vector<IndexRange>;
  struct Case {
    std::vector<std::int64_t> counts;
    int groups;
    Ranges ranges;
  };
  const Case cases[] = {
      {{}, 4, {}},
      {{10, 10, 10, 10}, 2, {{0, 2}, {2, 4}}},
      {{100, 1, 1, 1}, 2, {{0, 1}, {1, 4}}},
      {{1, 1}, 5, {{0, 1}, {1, 2}}},
      {{0, 0}, 3, {{0, 2}}},
      {{5, 6, 7}, 1, {{0, 3}}},
      {{5, 6, 7}, 0, {{0, 3}}},
      {{5, 6, 7}, -3, {{0, 3}}},
      {{1, 2, 3, 4, 5, 6}, 3, {{0, 4}, {4, 5}, {5, 6}}},
      {{INT64_MAX / 2, INT64_MAX / 2}, 2, {{0, 1}, {1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.counts) + " into " + std::to_string(c.groups));
    const Ranges ranges = contiguousLoadGroups(c.counts, c.groups);
    ASSERT_EQ(ranges.size(), c.ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) EXPECT_EQ(ranges[i], c.ranges[i]) << i;
  }
}

}  // namespace
}  // namespace zizezuderar
