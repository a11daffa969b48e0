// Planning how a checkpoint file is read: its tensors in the order their
// bytes lie in the file, and cuts of that order into contiguous load groups.
//
// Model loading reads a checkpoint file by file. `safetensorSpansInFileOrder`
// reads only a safetensors file's header (an 8-byte little-endian length N,
// then N bytes of JSON whose members map tensor names to objects holding
// "data_offsets": [begin, end]); `contiguousLoadGroups` cuts the byte counts
// into at most a given number of consecutive runs of roughly equal size,
// which the loader turns into separate work items, each reading one
// contiguous stretch of the file.
//
// Both functions hold no state and may run on any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zizezuderar {

// A tensor's name in the file's header and the length of its data.
struct SafetensorSpan {
  std::string name;
  std::int64_t byteCount = 0;
  bool operator==(const SafetensorSpan&) const = default;
};

// The one error of a header that is not the safetensors layout.
class MalformedSafetensorsHeader : public std::runtime_error {
 public:
  MalformedSafetensorsHeader() : std::runtime_error("malformed safetensors header") {}
};

// The tensors of the file at `path`, ordered by where their data begins
// (ties keep the header's order); "__metadata__" is skipped. Throws
// std::system_error when the file cannot be opened or read,
// platform::json::DecodeError when the header is not JSON, and
// MalformedSafetensorsHeader for a short file, a header length of 0 or more
// than 512 MiB, a header that is not an object, or a tensor entry without
// "data_offsets" of two non-negative integers [begin, end] with end >= begin.
std::vector<SafetensorSpan> safetensorSpansInFileOrder(const std::filesystem::path& path);

// A half-open range of indices, begin ..< end.
struct IndexRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const IndexRange&) const = default;
};

// Cuts `byteCounts` (in file order) into at most `groupCount` consecutive,
// non-empty ranges that cover every index once: the j-th cut follows the
// first index at which the running sum reaches total × j / groupCount
// (integer division). No counts give no ranges; a group count below 2 or a
// total below 1 gives one range over everything. Never fails for counts
// whose total fits in 64 bits.
std::vector<IndexRange> contiguousLoadGroups(std::span<const std::int64_t> byteCounts, int groupCount);

}  // namespace zizezuderar
