#include "array/Safetensors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>
#include <vector>

#include "array/detail/Bridge.h"

namespace nd {
namespace {

constexpr std::uint64_t maxHeaderBytes = 100ull * 1024 * 1024;

struct DtypeName {
  Dtype dtype;
  const char* name;
};
constexpr DtypeName dtypeNames[] = {
    {Dtype::bool_, "BOOL"},         {Dtype::uint8, "U8"},           {Dtype::int8, "I8"},
    {Dtype::uint16, "U16"},         {Dtype::int16, "I16"},          {Dtype::float16, "F16"},
    {Dtype::bfloat16, "BF16"},      {Dtype::uint32, "U32"},         {Dtype::int32, "I32"},
    {Dtype::float32, "F32"},        {Dtype::uint64, "U64"},         {Dtype::int64, "I64"},
    {Dtype::float64, "F64"},        {Dtype::float8e4m3, "F8_E4M3"}, {Dtype::float8e5m2, "F8_E5M2"},
    {Dtype::float8e8m0, "F8_E8M0"}, {Dtype::complex64, "C64"},      {Dtype::float6e2m3, "F6_E2M3"},
    {Dtype::float6e3m2, "F6_E3M2"}, {Dtype::float4e2m1, "F4"},
};

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& fault) {
  throw SafetensorsError("Invalid safetensors file " + path.string() + ": " + fault);
}

void requireExtension(const std::filesystem::path& path) {
  if (path.extension() != ".safetensors")
    throw SafetensorsError("Safetensors files must have the extension .safetensors: " + path.string());
}

// A read-only view of a whole file, private to this process.
class Mapping {
 public:
  explicit Mapping(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), "stat " + path.string());
    }
    size_ = std::size_t(info.st_size);
    if (size_ > 0) {
      // Private and writable: arrays may be written in place without
      // touching the file.
      void* data = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
      const int error = errno;
      ::close(fd);
      if (data == MAP_FAILED) throw std::system_error(error, std::generic_category(), "mmap " + path.string());
      data_ = static_cast<std::uint8_t*>(data);
    } else {
      ::close(fd);
    }
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (data_) ::munmap(data_, size_);
  }
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// The handler of the innermost LoadProgressScope on this thread.
thread_local ScopedLoadProgressHandler scopedProgress;

// Brings the mapping into memory in steps, so a progress handler sees the
// bytes arrive.
void prefault(const Mapping& mapping, const LoadProgressHandler& progress) {
  constexpr std::size_t step = 64ull * 1024 * 1024;
  const long page = ::sysconf(_SC_PAGESIZE);
  volatile std::uint8_t sink = 0;
  for (std::size_t offset = 0; offset < mapping.size(); offset += step) {
    const std::size_t end = std::min(mapping.size(), offset + step);
    for (std::size_t p = offset; p < end; p += std::size_t(page)) sink = sink + mapping.data()[p];
    progress(end, mapping.size());
  }
  if (mapping.size() == 0) progress(0, 0);
}

std::uint64_t readLength(const std::uint8_t* bytes) {
  std::uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | bytes[i];
  return n;
}

bool isPacked(Dtype dtype) { return bitWidth(dtype) < 8; }

// Elements narrower than a byte lie back to back, element i in bits
// [i * width, (i + 1) * width) counted from the least significant bit of the
// first byte; in memory each takes a byte of its own.
at::Tensor unpackCodes(const std::uint8_t* packed, const Shape& shape, std::size_t width) {
  at::Tensor codes = at::empty(detail::dims(shape), at::kByte);
  std::uint8_t* out = codes.data_ptr<std::uint8_t>();
  const unsigned mask = (1u << width) - 1;
  for (std::int64_t i = 0; i < codes.numel(); ++i) {
    const std::uint64_t bit = std::uint64_t(i) * width;
    const unsigned shift = unsigned(bit % 8);
    unsigned window = packed[bit / 8] >> shift;
    if (shift + width > 8) window |= unsigned(packed[bit / 8 + 1]) << (8 - shift);
    out[i] = std::uint8_t(window & mask);
  }
  return codes;
}

std::vector<std::uint8_t> packCodes(const at::Tensor& codes, std::size_t width) {
  const at::Tensor contiguous = codes.contiguous();
  const std::uint8_t* in = contiguous.data_ptr<std::uint8_t>();
  std::vector<std::uint8_t> packed(std::size_t(contiguous.numel()) * width / 8, 0);
  const unsigned mask = (1u << width) - 1;
  for (std::int64_t i = 0; i < contiguous.numel(); ++i) {
    const std::uint64_t bit = std::uint64_t(i) * width;
    const unsigned shift = unsigned(bit % 8);
    const unsigned code = in[i] & mask;
    packed[bit / 8] |= std::uint8_t(code << shift);
    if (shift + width > 8) packed[bit / 8 + 1] |= std::uint8_t(code >> (8 - shift));
  }
  return packed;
}

// Bytes an array takes in a file; packed elements must fill whole bytes.
std::uint64_t storedBytes(const std::string& name, const Array& array) {
  const std::uint64_t bits = std::uint64_t(array.size()) * bitWidth(array.dtype());
  if (bits % 8 != 0)
    throw SafetensorsError("Cannot store " + name + ": " + std::to_string(array.size()) + " elements of " +
                           std::to_string(bitWidth(array.dtype())) + " bits do not fill whole bytes");
  return bits / 8;
}

}  // namespace

std::string safetensorsDtypeName(Dtype dtype) {
  for (const auto& entry : dtypeNames)
    if (entry.dtype == dtype) return entry.name;
  throw SafetensorsError("No safetensors name for " + std::string(dtypeName(dtype)));
}

Dtype dtypeFromSafetensorsName(const std::string& name) {
  for (const auto& entry : dtypeNames)
    if (name == entry.name) return entry.dtype;
  throw SafetensorsError("Unknown safetensors dtype " + name);
}

LoadProgressScope::LoadProgressScope(ScopedLoadProgressHandler handler)
    : previous_(std::exchange(scopedProgress, std::move(handler))) {}

LoadProgressScope::~LoadProgressScope() { scopedProgress = std::move(previous_); }

SafetensorsContents loadArraysAndMetadata(const std::filesystem::path& path, const LoadProgressHandler& progress) {
  requireExtension(path);
  auto mapping = std::make_shared<Mapping>(path);
  if (progress) {
    prefault(*mapping, progress);
  } else if (scopedProgress) {
    const ScopedLoadProgressHandler& scoped = scopedProgress;
    prefault(*mapping, [&](std::uint64_t read, std::uint64_t size) { scoped(path, read, size); });
  }
  if (mapping->size() < 8) fail(path, "shorter than its header length");
  const std::uint64_t headerLength = readLength(mapping->data());
  if (headerLength == 0 || headerLength > maxHeaderBytes || headerLength > mapping->size() - 8)
    fail(path, "header length " + std::to_string(headerLength) + " out of range");
  const char* headerText = reinterpret_cast<const char*>(mapping->data() + 8);
  nlohmann::json header = nlohmann::json::parse(headerText, headerText + headerLength, nullptr, false);
  if (!header.is_object()) fail(path, "header is not a JSON object");

  const std::uint64_t dataStart = 8 + headerLength;
  const std::uint64_t dataSize = mapping->size() - dataStart;
  SafetensorsContents contents;
  for (auto& [name, entry] : header.items()) {
    if (name == "__metadata__") {
      if (!entry.is_object()) fail(path, "__metadata__ is not an object");
      for (auto& [key, value] : entry.items()) {
        if (!value.is_string()) fail(path, "metadata value of " + key + " is not a string");
        contents.metadata[key] = value.get<std::string>();
      }
      continue;
    }
    if (!entry.is_object() || !entry.contains("dtype") || !entry["dtype"].is_string() || !entry.contains("shape") ||
        !entry["shape"].is_array() || !entry.contains("data_offsets") || !entry["data_offsets"].is_array() ||
        entry["data_offsets"].size() != 2)
      fail(path, "entry " + name + " lacks dtype, shape or data_offsets");
    const Dtype dtype = dtypeFromSafetensorsName(entry["dtype"].get<std::string>());
    Shape shape;
    std::uint64_t count = 1;
    for (const auto& d : entry["shape"]) {
      if (!d.is_number_unsigned() || d.get<std::uint64_t>() > std::uint64_t(INT64_MAX) ||
          __builtin_mul_overflow(count, d.get<std::uint64_t>(), &count))
        fail(path, "entry " + name + " has a bad shape");
      shape.push_back(d.get<std::int64_t>());
    }
    std::uint64_t bitCount = 0;
    if (__builtin_mul_overflow(count, std::uint64_t(bitWidth(dtype)), &bitCount))
      fail(path, "entry " + name + " has a bad shape");
    if (bitCount % 8 != 0) fail(path, "entry " + name + " does not fill whole bytes");
    const std::uint64_t byteCount = bitCount / 8;
    const auto& offsets = entry["data_offsets"];
    if (!offsets[0].is_number_unsigned() || !offsets[1].is_number_unsigned())
      fail(path, "entry " + name + " has bad data_offsets");
    const auto begin = offsets[0].get<std::uint64_t>(), end = offsets[1].get<std::uint64_t>();
    if (end < begin || end > dataSize) fail(path, "entry " + name + " lies outside the data");
    if (end - begin != byteCount)
      fail(path, "entry " + name + " holds " + std::to_string(end - begin) + " bytes for its shape");
    std::uint8_t* data = mapping->data() + dataStart + begin;
    if (isPacked(dtype)) {
      contents.arrays.emplace(name, detail::Bridge::wrap(unpackCodes(data, shape, bitWidth(dtype)), dtype));
      continue;
    }
    at::Tensor tensor = at::from_blob(
        data, detail::dims(shape), [keep = mapping](void*) mutable { keep.reset(); },
        at::TensorOptions().dtype(detail::storageType(dtype)));
    contents.arrays.emplace(name, detail::Bridge::wrap(std::move(tensor), dtype));
  }
  return contents;
}

std::map<std::string, Array> loadArrays(const std::filesystem::path& path) {
  return loadArraysAndMetadata(path).arrays;
}

namespace {

// Writes to a temporary file beside the target and renames it over the target
// once everything is on disk.
class ReplacingWriter {
 public:
  explicit ReplacingWriter(const std::filesystem::path& target) : target_(target) {
    temporary_ = target.string() + ".XXXXXX";
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "create " + temporary_);
    ::fchmod(fd_, 0644);
  }
  ReplacingWriter(const ReplacingWriter&) = delete;
  ReplacingWriter& operator=(const ReplacingWriter&) = delete;
  ~ReplacingWriter() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(temporary_.c_str());
    }
  }
  void write(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (size > 0) {
      const ssize_t n = ::write(fd_, p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "write " + temporary_);
      }
      p += n;
      size -= std::size_t(n);
    }
  }
  void commit() {
    if (::fsync(fd_) != 0) throw std::system_error(errno, std::generic_category(), "fsync " + temporary_);
    if (::close(fd_) != 0) {
      fd_ = -1;
      ::unlink(temporary_.c_str());
      throw std::system_error(errno, std::generic_category(), "close " + temporary_);
    }
    fd_ = -1;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporary_.c_str());
      throw std::system_error(error, std::generic_category(), "rename " + target_.string());
    }
  }

 private:
  std::filesystem::path target_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace

void saveArrays(const std::map<std::string, Array>& arrays, const std::map<std::string, std::string>& metadata,
                const std::filesystem::path& path) {
  requireExtension(path);
  nlohmann::json header = nlohmann::json::object();
  if (!metadata.empty()) header["__metadata__"] = metadata;
  std::uint64_t offset = 0;
  for (const auto& [name, array] : arrays) {
    if (name == "__metadata__") throw SafetensorsError("A tensor may not be named __metadata__");
    const std::uint64_t bytes = storedBytes(name, array);
    header[name] = {{"dtype", safetensorsDtypeName(array.dtype())},
                    {"shape", array.shape()},
                    {"data_offsets", {offset, offset + bytes}}};
    offset += bytes;
  }
  std::string headerText = header.dump();
  headerText.append((8 - headerText.size() % 8) % 8, ' ');
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = std::uint8_t(std::uint64_t(headerText.size()) >> (8 * i));

  ReplacingWriter writer(path);
  writer.write(length, 8);
  writer.write(headerText.data(), headerText.size());
  for (const auto& [name, array] : arrays) {
    const at::Tensor stored = detail::tensor(array).contiguous();
    if (isPacked(array.dtype())) {
      const std::vector<std::uint8_t> packed = packCodes(stored, bitWidth(array.dtype()));
      writer.write(packed.data(), packed.size());
    } else {
      writer.write(stored.data_ptr(), array.nbytes());
    }
  }
  writer.commit();
}

}  // namespace nd
