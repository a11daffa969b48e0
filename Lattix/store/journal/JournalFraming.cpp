#include "Lattix/store/journal/JournalFraming.h"

#include <array>

namespace lattix::journal {
namespace {

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ 0x82F63B78u : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr auto crcTable = makeCrcTable();

void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xffu));
}

std::uint64_t readLittleEndian(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The checksum covers the record number and the payload.
std::uint32_t recordChecksum(std::string_view numberBytes, std::string_view payload) {
  return crc32c(payload, crc32c(numberBytes));
}

}  // namespace

std::uint32_t crc32c(std::string_view bytes, std::uint32_t seed) noexcept {
  std::uint32_t crc = ~seed;
  for (const char byte : bytes) crc = crcTable[(crc ^ static_cast<unsigned char>(byte)) & 0xffu] ^ (crc >> 8);
  return ~crc;
}

void appendRecord(std::string& out, std::uint64_t number, std::string_view payload) {
  std::string numberBytes;
  putLittleEndian(numberBytes, number, 8);
  putLittleEndian(out, payload.size(), 4);
  putLittleEndian(out, recordChecksum(numberBytes, payload), 4);
  out += numberBytes;
  out += payload;
}

SegmentScan scanSegment(std::string_view bytes) {
  SegmentScan scan;
  if (bytes.size() < segmentMagic.size()) {
    if (segmentMagic.substr(0, bytes.size()) != bytes) {
      scan.ending = SegmentScan::Ending::corrupt;
      scan.problem = "the file does not begin with the journal's header";
    } else if (!bytes.empty()) {
      scan.ending = SegmentScan::Ending::tornTail;
    }
    return scan;
  }
  if (bytes.substr(0, segmentMagic.size()) != segmentMagic) {
    scan.ending = SegmentScan::Ending::corrupt;
    scan.problem = "the file does not begin with the journal's header";
    return scan;
  }
  std::size_t at = segmentMagic.size();
  while (at < bytes.size()) {
    const std::size_t left = bytes.size() - at;
    if (left < recordHeaderSize) {
      scan.ending = SegmentScan::Ending::tornTail;
      return scan;
    }
    const auto length = static_cast<std::size_t>(readLittleEndian(bytes, at, 4));
    const auto checksum = static_cast<std::uint32_t>(readLittleEndian(bytes, at + 4, 4));
    if (length > left - recordHeaderSize) {
      scan.ending = SegmentScan::Ending::tornTail;
      return scan;
    }
    const auto numberBytes = bytes.substr(at + 8, 8);
    const auto payload = bytes.substr(at + recordHeaderSize, length);
    const std::size_t end = at + recordHeaderSize + length;
    if (recordChecksum(numberBytes, payload) != checksum) {
      // Only the last record can have been cut short by a crash; a bad
      // record with more bytes behind it means the file itself is damaged.
      if (end == bytes.size()) {
        scan.ending = SegmentScan::Ending::tornTail;
      } else {
        scan.ending = SegmentScan::Ending::corrupt;
        scan.problem = "record at byte " + std::to_string(at) + " fails its checksum";
      }
      return scan;
    }
    scan.records.push_back({readLittleEndian(numberBytes, 0, 8), std::string(payload)});
    at = end;
  }
  return scan;
}

}  // namespace lattix::journal
