#include "Lattix/store/journal/WriteJournal.h"

#include "Kyr/home/PrivateFile.h"
#include "Lattix/store/journal/JournalFraming.h"

#include <spdlog/logger.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

namespace lattix {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t folderMode = 0700;
constexpr std::uint16_t segmentMode = 0600;
constexpr std::string_view segmentSuffix = ".wal";
constexpr std::size_t segmentDigits = 20;
constexpr std::size_t failuresKept = 64;

std::string errorText(int error) { return std::strerror(error); }

std::string segmentName(std::uint64_t firstNumber) {
  std::string digits = std::to_string(firstNumber);
  return std::string(segmentDigits - digits.size(), '0') + digits + std::string(segmentSuffix);
}

// The first record number a segment's name carries, or nothing for other
// files (set-aside segments included).
std::optional<std::uint64_t> segmentNumber(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.size() != segmentDigits + segmentSuffix.size() || !name.ends_with(segmentSuffix)) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + segmentDigits, number);
  if (error != std::errc() || end != name.data() + segmentDigits) return std::nullopt;
  return number;
}

std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

std::string writeAll(int file, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(file, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return "write: " + errorText(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

WriteJournal::WriteJournal(fs::path folder, std::shared_ptr<spdlog::logger> logger)
    : folder_(std::move(folder)), logger_(std::move(logger)) {
  try {
    kyr::PrivateFile::ensureDirectory(folder_, folderMode);
  } catch (const std::exception& error) {
    // Every append will fail and say why; the store refuses writes then.
    logger_->error("Write journal: {}", error.what());
  }
}

WriteJournal::~WriteJournal() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !syncing_; });
  writeBuffered(lock, false);
  if (openFile_ >= 0) ::close(openFile_);
}

std::vector<WriteJournal::Record> WriteJournal::recover(const std::function<bool(const Record&)>& accepts) {
  std::vector<fs::path> paths;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder_, error)) {
    if (segmentNumber(entry.path())) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());

  std::vector<Record> records;
  std::uint64_t highest = 0;
  for (const auto& path : paths) {
    highest = std::max(highest, *segmentNumber(path));
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in.good() && !in.eof()) {
      setAside(path, "it cannot be read");
      continue;
    }
    auto scan = journal::scanSegment(bytes.str());
    std::string problem = scan.problem;
    Segment segment{path, 0};
    for (auto& scanned : scan.records) {
      Record record{scanned.number, std::move(scanned.payload)};
      highest = std::max(highest, record.number);
      segment.lastNumber = std::max(segment.lastNumber, record.number);
      if (!accepts(record)) {
        if (problem.empty()) problem = "record " + std::to_string(record.number) + " holds no write the store knows";
        continue;
      }
      records.push_back(std::move(record));
    }
    if (scan.ending == journal::SegmentScan::Ending::tornTail) {
      logger_->warn("Write journal: ignored a torn last record in {}", path.filename().string());
    }
    if (!problem.empty()) {
      setAside(path, problem);
    } else {
      sealed_.push_back(std::move(segment));
    }
  }
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.number < b.number; });
  std::lock_guard lock(mutex_);
  nextNumber_ = std::max(nextNumber_, highest + 1);
  syncedThrough_ = std::max(syncedThrough_, highest);
  return records;
}

std::uint64_t WriteJournal::append(std::string_view payload, Durability durability,
                                   const std::function<void(std::uint64_t)>& numbered) {
  std::unique_lock lock(mutex_);
  const std::uint64_t number = nextNumber_++;
  if (numbered) numbered(number);
  if (buffer_.empty()) bufferFirst_ = number;
  journal::appendRecord(buffer_, number, payload);
  bufferedThrough_ = number;
  if (durability == Durability::buffered) return number;

  while (syncedThrough_ < number) {
    if (syncing_) {
      changed_.wait(lock);
    } else {
      writeBuffered(lock, true);
    }
  }
  for (const auto& range : failed_) {
    if (number >= range.from && number <= range.through) throw JournalWriteError(range.failure);
  }
  return number;
}

std::uint64_t WriteJournal::lastNumber() const {
  std::lock_guard lock(mutex_);
  return nextNumber_ - 1;
}

std::string WriteJournal::writeBuffered(std::unique_lock<std::mutex>& lock, bool unlockWhileWriting) {
  if (buffer_.empty()) return {};
  syncing_ = true;
  std::string bytes;
  bytes.swap(buffer_);
  const std::uint64_t from = bufferFirst_;
  const std::uint64_t through = bufferedThrough_;
  if (unlockWhileWriting) lock.unlock();

  // Only the writer holding `syncing_` touches the open segment.
  std::string failure;
  if (openFile_ < 0) failure = openSegment(from);
  if (failure.empty()) {
    failure = writeAll(openFile_, bytes);
    if (failure.empty() && ::fdatasync(openFile_) != 0) failure = "fdatasync: " + errorText(errno);
    if (failure.empty()) {
      openFileSize_ += bytes.size();
      open_.lastNumber = through;
    } else if (::ftruncate(openFile_, static_cast<off_t>(openFileSize_)) != 0 ||
               ::lseek(openFile_, 0, SEEK_END) < 0) {
      // The segment may end in a part of this write: nothing more goes
      // into it, and its torn end is ignored when it is read again.
      ::close(openFile_);
      openFile_ = -1;
      sealed_.push_back(open_);
    }
  }

  if (unlockWhileWriting) lock.lock();
  syncing_ = false;
  syncedThrough_ = std::max(syncedThrough_, through);
  if (!failure.empty()) {
    logger_->error("Write journal: {}", failure);
    failed_.push_back({from, through, failure});
    if (failed_.size() > failuresKept) failed_.pop_front();
  }
  changed_.notify_all();
  return failure;
}

std::string WriteJournal::openSegment(std::uint64_t firstNumber) {
  const fs::path path = folder_ / segmentName(firstNumber);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, segmentMode);
  if (file < 0) return "open " + path.string() + ": " + errorText(errno);
  std::string failure;
  if (::fchmod(file, segmentMode) != 0) failure = "chmod: " + errorText(errno);
  if (failure.empty()) failure = writeAll(file, journal::segmentMagic);
  if (failure.empty() && ::fdatasync(file) != 0) failure = "fdatasync: " + errorText(errno);
  if (!failure.empty()) {
    ::close(file);
    std::error_code ignored;
    fs::remove(path, ignored);
    return failure;
  }
  syncFolder();
  openFile_ = file;
  openFileSize_ = journal::segmentMagic.size();
  open_ = {path, 0};
  return {};
}

void WriteJournal::release(std::uint64_t through) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !syncing_; });
  writeBuffered(lock, false);
  if (openFile_ >= 0) {
    ::close(openFile_);
    openFile_ = -1;
    sealed_.push_back(open_);
  }
  bool removed = false;
  std::erase_if(sealed_, [&](const Segment& segment) {
    if (segment.lastNumber > through) return false;
    std::error_code error;
    fs::remove(segment.path, error);
    if (error) {
      logger_->error("Write journal: could not delete {}: {}", segment.path.string(), error.message());
      return false;
    }
    removed = true;
    return true;
  });
  if (removed) syncFolder();
}

std::vector<fs::path> WriteJournal::segmentFiles() const {
  std::vector<fs::path> paths;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder_, error)) {
    if (segmentNumber(entry.path())) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

void WriteJournal::setAside(const fs::path& path, const std::string& problem) {
  const fs::path aside = path.string() + ".unreadable-" + utcStamp();
  std::error_code error;
  fs::rename(path, aside, error);
  if (error) {
    logger_->error("Write journal segment {} does not decode ({}) and could not be set aside: {}",
                   path.filename().string(), problem, error.message());
    return;
  }
  syncFolder();
  logger_->error("Write journal segment {} does not decode ({}); set aside as {}", path.filename().string(), problem,
                 aside.filename().string());
}

void WriteJournal::syncFolder() const {
  const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
}

}  // namespace lattix
