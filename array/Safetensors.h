// Safetensors files: an 8-byte little-endian header length N, N bytes of a
// JSON object (tensor name -> {"dtype", "shape", "data_offsets": [begin, end]}
// plus an optional "__metadata__" object of string values), then the tensor
// bytes, offsets counted from the end of the header.
//
// Reading maps the file into memory: the arrays returned share the mapping
// (copy-on-write, the file itself never changes) and keep it alive. Every
// element type the format names is read; types torch cannot compute with
// come back in their stored form (see Dtype.h). Writing lays tensors out in
// name order, pads the header to 8 bytes with blanks, and replaces the target
// file only once it is complete.
//
// The 4- and 6-bit floats ("F4", "F6_E2M3", "F6_E3M2") lie packed back to
// back in the file, element i in bits [i * width, (i + 1) * width) counted
// from the least significant bit of the tensor's first byte (so an "F4" byte
// holds element 2j in its low nibble). They are read into arrays of their
// logical shape holding one code per byte (copies, not the mapping), and
// packed again when written. A tensor whose elements do not fill whole bytes
// can be neither read nor written.
//
// Thread-safety: the functions hold no shared state beyond the calling
// thread's progress scope; any number of files may be read or written at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "array/Array.h"

namespace nd {

/// A file that is not a well-formed safetensors file, or a path the reader
/// and writer refuse. what() names the file and the fault.
class SafetensorsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SafetensorsContents {
  std::map<std::string, Array> arrays;
  std::map<std::string, std::string> metadata;
};

/// Called while a file is brought into memory: bytes read so far and the
/// file's size. The last call reports the whole file.
using LoadProgressHandler = std::function<void(std::uint64_t bytesRead, std::uint64_t fileSize)>;

/// The same reports for a load that passed no handler of its own, with the
/// file that is being read.
using ScopedLoadProgressHandler =
    std::function<void(const std::filesystem::path& file, std::uint64_t bytesRead, std::uint64_t fileSize)>;

/// While it lives, loads on this thread that pass no handler report to
/// `handler`. Scopes nest: the innermost one receives the reports and the
/// one before it is restored when it ends. Threads started inside the scope
/// do not see it; code that moves loads to other threads passes a handler.
class LoadProgressScope {
 public:
  explicit LoadProgressScope(ScopedLoadProgressHandler handler);
  ~LoadProgressScope();
  LoadProgressScope(const LoadProgressScope&) = delete;
  LoadProgressScope& operator=(const LoadProgressScope&) = delete;

 private:
  ScopedLoadProgressHandler previous_;
};

/// Runs `body` with `handler` receiving the reports of the loads inside it
/// that pass no handler of their own; returns what `body` returns.
template <class Body>
decltype(auto) withLoadProgressHandler(ScopedLoadProgressHandler handler, Body&& body) {
  const LoadProgressScope scope(std::move(handler));
  return std::forward<Body>(body)();
}

/// Reads every tensor and the metadata of a file whose extension is
/// ".safetensors". Without a handler of its own, a load reports to the
/// thread's LoadProgressScope when one is bound. Throws SafetensorsError for
/// another extension or a malformed file, std::system_error when the file
/// cannot be opened.
SafetensorsContents loadArraysAndMetadata(const std::filesystem::path& path, const LoadProgressHandler& progress = {});
std::map<std::string, Array> loadArrays(const std::filesystem::path& path);

/// Writes the arrays and metadata to a file whose extension is
/// ".safetensors", replacing any file there. Throws SafetensorsError for
/// another extension, std::system_error when writing fails (the target is
/// then left as it was).
void saveArrays(const std::map<std::string, Array>& arrays, const std::map<std::string, std::string>& metadata,
                const std::filesystem::path& path);

/// The format's name of an element type ("F32", "BF16", "U32", ...) and back.
std::string safetensorsDtypeName(Dtype dtype);
Dtype dtypeFromSafetensorsName(const std::string& name);

}  // namespace nd
