#include "ZIZEZUderar/weights/SafetensorSpans.h"

#include "platform/json/Json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

namespace zizezuderar {
namespace {

constexpr std::uint64_t kMaximumHeaderLength = 512ull * 1024 * 1024;

// A file opened for reading, closed when it goes out of scope (a failure to
// close is of no consequence to a reader).
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path) : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() { ::close(descriptor_); }

  bool isRegular() const {
    struct stat status {};
    return ::fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode);
  }

  // The bytes that follow the current position.
  std::uint64_t remainingBytes() const {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot read safetensors header");
    }
    const off_t position = ::lseek(descriptor_, 0, SEEK_CUR);
    if (position < 0 || status.st_size < position) return 0;
    return static_cast<std::uint64_t>(status.st_size - position);
  }

  // Reads up to `count` bytes; fewer only at the end of the file.
  std::string read(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
      const ssize_t got = ::read(descriptor_, bytes.data() + filled, count - filled);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "cannot read safetensors header");
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
  }

 private:
  int descriptor_;
};

std::int64_t offsetValue(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto offset = value.get<std::uint64_t>();
    if (offset <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(offset);
    }
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return value.get<std::int64_t>();
  }
  throw MalformedSafetensorsHeader();
}

}  // namespace

std::vector<SafetensorSpan> safetensorSpansInFileOrder(const std::filesystem::path& path) {
  ReadOnlyFile file(path);
  const std::string lengthBytes = file.read(8);
  if (lengthBytes.size() < 8) throw MalformedSafetensorsHeader();
  std::uint64_t headerLength = 0;
  for (int i = 7; i >= 0; --i) headerLength = (headerLength << 8) | static_cast<unsigned char>(lengthBytes[i]);
  if (headerLength < 1 || headerLength > kMaximumHeaderLength) throw MalformedSafetensorsHeader();
  // A regular file shorter than its header is refused before the header's
  // buffer is allocated.
  if (file.isRegular() && file.remainingBytes() < headerLength) throw MalformedSafetensorsHeader();
  const std::string headerText = file.read(static_cast<std::size_t>(headerLength));
  if (headerText.size() < headerLength) throw MalformedSafetensorsHeader();

  const nlohmann::json header = platform::json::parse(headerText);
  if (!header.is_object()) throw MalformedSafetensorsHeader();
  struct Entry {
    std::string name;
    std::int64_t begin;
    std::int64_t byteCount;
  };
  std::vector<Entry> entries;
  for (auto member = header.begin(); member != header.end(); ++member) {
    if (member.key() == "__metadata__") continue;
    const nlohmann::json& tensor = member.value();
    if (!tensor.is_object()) throw MalformedSafetensorsHeader();
    const auto offsets = tensor.find("data_offsets");
    if (offsets == tensor.end() || !offsets->is_array() || offsets->size() != 2) throw MalformedSafetensorsHeader();
    const std::int64_t begin = offsetValue((*offsets)[0]);
    const std::int64_t end = offsetValue((*offsets)[1]);
    if (end < begin) throw MalformedSafetensorsHeader();
    entries.push_back({member.key(), begin, end - begin});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.begin < b.begin; });

  std::vector<SafetensorSpan> spans;
  spans.reserve(entries.size());
  for (auto& entry : entries) spans.push_back({std::move(entry.name), entry.byteCount});
  return spans;
}

std::vector<IndexRange> contiguousLoadGroups(std::span<const std::int64_t> byteCounts, int groupCount) {
  const std::size_t count = byteCounts.size();
  if (count == 0) return {};
  std::int64_t total = 0;
  for (std::int64_t bytes : byteCounts) total += bytes;
  if (groupCount < 2 || total < 1) return {{0, count}};

  // total × j / groupCount without overflowing: with total = q·g + r it is
  // q·j + r·j / g, and r·j < g² fits since g is an int.
  const std::int64_t groups = groupCount;
  const std::int64_t quotient = total / groups, remainder = total % groups;
  const auto threshold = [&](std::int64_t cut) { return quotient * cut + remainder * cut / groups; };

  std::vector<IndexRange> ranges;
  std::int64_t runningSum = 0;
  std::size_t start = 0;
  std::int64_t cut = 1;
  for (std::size_t i = 0; i < count; ++i) {
    runningSum += byteCounts[i];
    if (cut < groups && runningSum >= threshold(cut)) {
      ranges.push_back({start, i + 1});
      start = i + 1;
      ++cut;
    }
  }
  if (start < count) ranges.push_back({start, count});
  return ranges;
}

}  // namespace zizezuderar
