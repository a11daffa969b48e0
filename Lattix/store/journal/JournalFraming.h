// The byte layout of the store's write-ahead journal: how a segment file
// begins and how each record is framed and checked (README.md beside this
// file describes the format). Pure functions on bytes; no file access, no
// state, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lattix::journal {

// The eight bytes every segment file opens with.
inline constexpr std::string_view segmentMagic = "LXJRNL1\n";
// Length field + checksum + record number.
inline constexpr std::size_t recordHeaderSize = 16;

// CRC-32C (Castagnoli) of `bytes`, continuing from `seed`.
std::uint32_t crc32c(std::string_view bytes, std::uint32_t seed = 0) noexcept;

// Appends one framed record (number `number`, body `payload`) to `out`.
void appendRecord(std::string& out, std::uint64_t number, std::string_view payload);

struct ScannedRecord {
  std::uint64_t number = 0;
  std::string payload;
};

struct SegmentScan {
  enum class Ending {
    clean,     // every byte belongs to a whole, checked record
    tornTail,  // the last record was cut short by a crash: ignored
    corrupt,   // bytes that are no record before the end: the segment does not decode
  };
  std::vector<ScannedRecord> records;  // the whole records before the ending
  Ending ending = Ending::clean;
  std::string problem;  // what was wrong, for corrupt endings
};

// Reads a whole segment file's bytes. A file shorter than the magic that
// holds a prefix of it is an empty segment whose header was torn.
SegmentScan scanSegment(std::string_view bytes);

}  // namespace lattix::journal
