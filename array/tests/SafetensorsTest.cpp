#include <gtest/gtest.h>

#include <fstream>

#include "array/Ops.h"
#include "array/Safetensors.h"
#include "array/tests/TempDir.h"

namespace nd {
namespace {

using testing::TempDir;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string withHeader(const std::string& json, const std::string& data = "") {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[std::size_t(i)] = char((json.size() >> (8 * i)) & 0xFF);
  return out + json + data;
}

TEST(SafetensorsTest, EveryDtypeRoundTripsBitForBit) {
  TempDir dir;
  std::map<std::string, Array> arrays;
  const Dtype all[] = {Dtype::bool_,      Dtype::uint8,    Dtype::int8,    Dtype::uint16,     Dtype::int16,
                       Dtype::float16,    Dtype::bfloat16, Dtype::uint32,  Dtype::int32,      Dtype::float32,
                       Dtype::uint64,     Dtype::int64,    Dtype::float64, Dtype::float8e4m3, Dtype::float8e5m2,
                       Dtype::float8e8m0, Dtype::complex64};
  for (Dtype dtype : all) {
    std::vector<std::uint8_t> bytes(itemSize(dtype) * 6);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 37 + 11);
    if (dtype == Dtype::bool_)
      for (auto& b : bytes) b &= 1;
    arrays[std::string(dtypeName(dtype))] = fromBytes(bytes.data(), {2, 3}, dtype);
  }
  arrays["scalar"] = scalar(2.5, Dtype::float32);
  arrays["empty"] = zeros({0, 4});
  const std::map<std::string, std::string> metadata{{"kind", "weights"}, {"note", "ünïcode \"quoted\""}};
  saveArrays(arrays, metadata, dir / "all.safetensors");

  const SafetensorsContents loaded = loadArraysAndMetadata(dir / "all.safetensors");
  EXPECT_EQ(loaded.metadata, metadata);
  ASSERT_EQ(loaded.arrays.size(), arrays.size());
  for (const auto& [name, original] : arrays) {
    const Array& back = loaded.arrays.at(name);
    EXPECT_EQ(back.dtype(), original.dtype()) << name;
    EXPECT_EQ(back.shape(), original.shape()) << name;
    EXPECT_EQ(toBytes(back), toBytes(original)) << name;
  }
  // Writing what was read gives the same file.
  saveArrays(loaded.arrays, loaded.metadata, dir / "again.safetensors");
  EXPECT_EQ(readFile(dir / "all.safetensors"), readFile(dir / "again.safetensors"));
}

TEST(SafetensorsTest, HeaderIsPaddedJsonWithOffsetsInNameOrder) {
  TempDir dir;
  saveArrays({{"b", zeros({2}, Dtype::int8)}, {"a", ones({1}, Dtype::float32)}}, {}, dir / "x.safetensors");
  const std::string bytes = readFile(dir / "x.safetensors");
  std::uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | std::uint8_t(bytes[std::size_t(i)]);
  EXPECT_EQ(n % 8, 0u);
  EXPECT_EQ(bytes.substr(8, n).find("{\"a\":{\"data_offsets\":[0,4],\"dtype\":\"F32\",\"shape\":[1]},"
                                    "\"b\":{\"data_offsets\":[4,6],\"dtype\":\"I8\",\"shape\":[2]}}"),
            0u);
  EXPECT_EQ(bytes.size(), 8 + n + 6);
}

TEST(SafetensorsTest, LoadedArraysOutliveTheirFileAndWritesStayPrivate) {
  TempDir dir;
  saveArrays({{"w", fromVector(std::vector<float>{1, 2}, {2})}}, {}, dir / "w.safetensors");
  Array w = loadArrays(dir / "w.safetensors").at("w");
  w.indexPut({std::int64_t(0)}, Array(7.0f));
  std::filesystem::remove(dir / "w.safetensors");
  EXPECT_EQ(w.toVector<float>(), (std::vector<float>{7, 2}));
}

TEST(SafetensorsTest, ProgressReportsTheWholeFile) {
  TempDir dir;
  saveArrays({{"w", zeros({1000})}}, {}, dir / "w.safetensors");
  std::uint64_t last = 0, size = 0;
  loadArraysAndMetadata(dir / "w.safetensors", [&](std::uint64_t read, std::uint64_t total) {
    EXPECT_GE(read, last);
    last = read;
    size = total;
  });
  EXPECT_EQ(last, std::filesystem::file_size(dir / "w.safetensors"));
  EXPECT_EQ(size, last);
}

TEST(SafetensorsTest, MalformedFilesAreRefused) {
  TempDir dir;
  const std::string cases[] = {
      std::string("\x01\x02", 2),
      withHeader(""),
      withHeader("[1,2]"),
      withHeader("{\"a\":{\"dtype\":\"F32\",\"shape\":[2],\"data_offsets\":[0,8]}}", "1234"),
      withHeader("{\"a\":{\"dtype\":\"F32\",\"shape\":[2],\"data_offsets\":[0,4]}}", "12345678"),
      withHeader("{\"a\":{\"dtype\":\"F32\",\"shape\":[1],\"data_offsets\":[4,0]}}", "1234"),
      withHeader("{\"a\":{\"dtype\":\"Q7\",\"shape\":[1],\"data_offsets\":[0,4]}}", "1234"),
      withHeader("{\"__metadata__\":{\"n\":1}}"),
      // 2^62 * 4 elements of 4 bytes wrap to 0 bytes in 64 bits.
      withHeader("{\"a\":{\"dtype\":\"F32\",\"shape\":[4611686018427387904,4],\"data_offsets\":[0,0]}}"),
      withHeader("{not json"),
  };
  for (const auto& bytes : cases) {
    writeFile(dir / "bad.safetensors", bytes);
    EXPECT_THROW(loadArrays(dir / "bad.safetensors"), SafetensorsError) << bytes.substr(8);
  }
  writeFile(dir / "meta.safetensors", withHeader("{\"__metadata__\":{\"k\":\"v\"}}"));
  const auto contents = loadArraysAndMetadata(dir / "meta.safetensors");
  EXPECT_TRUE(contents.arrays.empty());
  EXPECT_EQ(contents.metadata.at("k"), "v");
}

TEST(SafetensorsTest, OnlyTheSafetensorsExtensionIsAccepted) {
  TempDir dir;
  EXPECT_THROW(saveArrays({}, {}, dir / "x.bin"), SafetensorsError);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bin"));
  EXPECT_THROW(loadArrays(dir / "x.bin"), SafetensorsError);
  EXPECT_THROW(loadArrays(dir / "missing.safetensors"), std::system_error);
}

}  // namespace
}  // namespace nd
