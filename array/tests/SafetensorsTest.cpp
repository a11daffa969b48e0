#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "array/Ops.h"
#include "array/Safetensors.h"
#include "Kyr/testing/TemporaryDirectory.h"

namespace nd {
namespace {

using kyr::testing::TemporaryDirectory;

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
  TemporaryDirectory dir;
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

TEST(SafetensorsTest, NarrowFloatsArePackedLowBitsFirst) {
  TemporaryDirectory dir;
  // F4 bytes 0x21 0xF8 hold codes 1, 2, 8, 15; the F6 tensors hold four
  // 6-bit codes each in three bytes.
  writeFile(dir / "narrow.safetensors",
            withHeader("{\"f4\":{\"dtype\":\"F4\",\"shape\":[2,2],\"data_offsets\":[0,2]},"
                       "\"e2m3\":{\"dtype\":\"F6_E2M3\",\"shape\":[4],\"data_offsets\":[2,5]},"
                       "\"e3m2\":{\"dtype\":\"F6_E3M2\",\"shape\":[4],\"data_offsets\":[5,8]}}",
                       std::string("\x21\xF8\x01\xF2\x7B\x01\xF3\xB9", 8)));
  const auto arrays = loadArrays(dir / "narrow.safetensors");
  struct Expected {
    const char* name;
    Dtype dtype;
    Shape shape;
    std::vector<std::uint8_t> codes;
    std::vector<float> values;
  };
  const Expected expected[] = {
      {"f4", Dtype::float4e2m1, {2, 2}, {1, 2, 8, 15}, {0.5f, 1.0f, -0.0f, -6.0f}},
      {"e2m3", Dtype::float6e2m3, {4}, {1, 8, 63, 30}, {0.125f, 1.0f, -7.5f, 7.0f}},
      {"e3m2", Dtype::float6e3m2, {4}, {1, 12, 31, 46}, {0.0625f, 1.0f, 28.0f, -1.5f}},
  };
  for (const auto& e : expected) {
    const Array& a = arrays.at(e.name);
    EXPECT_EQ(a.dtype(), e.dtype) << e.name;
    EXPECT_EQ(a.shape(), e.shape) << e.name;
    EXPECT_EQ(toBytes(a), e.codes) << e.name;
    EXPECT_EQ(a.astype(Dtype::float32).toVector<float>(), e.values) << e.name;
  }
  EXPECT_TRUE(std::signbit(arrays.at("f4").astype(Dtype::float32).toVector<float>()[2]));

  // Written again, each tensor's bytes are the ones it was read from.
  saveArrays({{"f4", arrays.at("f4")}}, {}, dir / "f4.safetensors");
  EXPECT_TRUE(readFile(dir / "f4.safetensors").ends_with(std::string("\x21\xF8", 2)));
  saveArrays({{"e3m2", arrays.at("e3m2")}}, {}, dir / "e3m2.safetensors");
  EXPECT_TRUE(readFile(dir / "e3m2.safetensors").ends_with(std::string("\x01\xF3\xB9", 3)));
}

TEST(SafetensorsTest, NarrowFloatsRoundTripThroughValues) {
  TemporaryDirectory dir;
  std::map<std::string, Array> arrays;
  const std::vector<float> values{0.0f, -0.5f, 1.5f, 3.0f, -6.0f, 0.5f, 2.0f, -1.0f, 4.0f, 1.0f, -3.0f, 6.0f};
  for (Dtype dtype : {Dtype::float4e2m1, Dtype::float6e2m3, Dtype::float6e3m2})
    arrays[std::string(dtypeName(dtype))] = fromVector(values, {3, 4}).astype(dtype);
  saveArrays(arrays, {}, dir / "narrow.safetensors");
  // 12 elements take 6 bytes at 4 bits and 9 bytes at 6 bits.
  const std::string bytes = readFile(dir / "narrow.safetensors");
  EXPECT_NE(bytes.find("\"float4_e2m1\":{\"data_offsets\":[0,6],\"dtype\":\"F4\",\"shape\":[3,4]}"), std::string::npos);
  EXPECT_NE(bytes.find("\"dtype\":\"F6_E2M3\""), std::string::npos);
  const auto loaded = loadArrays(dir / "narrow.safetensors");
  for (const auto& [name, original] : arrays) {
    const Array& back = loaded.at(name);
    EXPECT_EQ(back.dtype(), original.dtype()) << name;
    EXPECT_EQ(back.shape(), original.shape()) << name;
    EXPECT_EQ(toBytes(back), toBytes(original)) << name;
    EXPECT_EQ(back.astype(Dtype::float32).toVector<float>(), values) << name;
  }
}

TEST(SafetensorsTest, NarrowFloatsMustFillWholeBytes) {
  TemporaryDirectory dir;
  EXPECT_THROW(saveArrays({{"w", zeros({3}).astype(Dtype::float6e2m3)}}, {}, dir / "w.safetensors"), SafetensorsError);
  EXPECT_THROW(saveArrays({{"w", zeros({3}).astype(Dtype::float4e2m1)}}, {}, dir / "w.safetensors"), SafetensorsError);
  EXPECT_FALSE(std::filesystem::exists(dir / "w.safetensors"));
  for (const std::string& entry : {std::string("{\"w\":{\"dtype\":\"F6_E3M2\",\"shape\":[3],\"data_offsets\":[0,2]}}"),
                                   std::string("{\"w\":{\"dtype\":\"F4\",\"shape\":[3],\"data_offsets\":[0,2]}}"),
                                   std::string("{\"w\":{\"dtype\":\"F4\",\"shape\":[4],\"data_offsets\":[0,4]}}")}) {
    writeFile(dir / "bad.safetensors", withHeader(entry, "1234"));
    EXPECT_THROW(loadArrays(dir / "bad.safetensors"), SafetensorsError) << entry;
  }
}

TEST(SafetensorsTest, HeaderIsPaddedJsonWithOffsetsInNameOrder) {
  TemporaryDirectory dir;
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
  TemporaryDirectory dir;
  saveArrays({{"w", fromVector(std::vector<float>{1, 2}, {2})}}, {}, dir / "w.safetensors");
  Array w = loadArrays(dir / "w.safetensors").at("w");
  w.indexPut({std::int64_t(0)}, Array(7.0f));
  std::filesystem::remove(dir / "w.safetensors");
  EXPECT_EQ(w.toVector<float>(), (std::vector<float>{7, 2}));
}

TEST(SafetensorsTest, ProgressReportsTheWholeFile) {
  TemporaryDirectory dir;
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

TEST(SafetensorsTest, LoadsWithoutAHandlerReportToTheInnermostScopeOfTheirThread) {
  TemporaryDirectory dir;
  const auto file = dir / "w.safetensors";
  saveArrays({{"w", zeros({1000})}}, {}, file);
  const std::uint64_t fileSize = std::filesystem::file_size(file);
  std::vector<std::string> outer, inner;
  std::uint64_t innerLast = 0;
  withLoadProgressHandler([&](const std::filesystem::path& path, std::uint64_t, std::uint64_t) {
    outer.push_back(path.filename().string());
  }, [&] {
    withLoadProgressHandler([&](const std::filesystem::path& path, std::uint64_t read, std::uint64_t) {
      inner.push_back(path.filename().string());
      innerLast = read;
    }, [&] { loadArrays(file); });
    EXPECT_TRUE(outer.empty()) << "the inner scope takes the reports";
    bool ownHandlerCalled = false;
    loadArraysAndMetadata(file, [&](std::uint64_t, std::uint64_t) { ownHandlerCalled = true; });
    EXPECT_TRUE(ownHandlerCalled);
    EXPECT_TRUE(outer.empty()) << "a load with its own handler reports only there";
    std::thread([&] { loadArrays(file); }).join();
    EXPECT_TRUE(outer.empty()) << "other threads do not see the scope";
    loadArrays(file);
  });
  EXPECT_EQ(inner, std::vector<std::string>{"w.safetensors"});
  EXPECT_EQ(innerLast, fileSize);
  EXPECT_EQ(outer, std::vector<std::string>{"w.safetensors"}) << "the outer scope is restored";
}

TEST(SafetensorsTest, MalformedFilesAreRefused) {
  TemporaryDirectory dir;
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
  TemporaryDirectory dir;
  EXPECT_THROW(saveArrays({}, {}, dir / "x.bin"), SafetensorsError);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bin"));
  EXPECT_THROW(loadArrays(dir / "x.bin"), SafetensorsError);
  EXPECT_THROW(loadArrays(dir / "missing.safetensors"), std::system_error);
}

}  // namespace
}  // namespace nd
