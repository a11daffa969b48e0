#include "Kyr/home/FileLock.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/testing/ForkedProcesses.h"
#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyr {
namespace {

using testing::modeOf;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// The directory's entries whose names start with a dot (temporary files).
std::set<std::string> hiddenEntries(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(".")) names.insert(name);
  }
  return names;
}

// Sets a restrictive-looking umask for the test's length; modes must come out
// exact regardless.
class WideUmask {
 public:
  explicit WideUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~WideUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(PrivateFilePath, Standardises) {
  EXPECT_EQ(PrivateFile::path("/a/b/../c/"), "/a/c");
  EXPECT_EQ(PrivateFile::path("/x/./y/"), "/x/y");
  EXPECT_EQ(PrivateFile::path("/"), "/");
}

TEST(PrivateFileEnsureDirectory, CreatesMissingParentsWithExactModeAndLeavesExistingOnesAlone) {
  TemporaryDirectory temp;
  const auto a = temp / "a";
  std::filesystem::create_directory(a);
  ::chmod(a.c_str(), 0755);
  {
    WideUmask umask(0277);
    PrivateFile::ensureDirectory(a / "b" / "c", 0700);
  }
  EXPECT_EQ(modeOf(a), 0755u);
  EXPECT_EQ(modeOf(a / "b"), 0700u);
  EXPECT_EQ(modeOf(a / "b" / "c"), 0700u);
}

TEST(PrivateFileEnsureDirectory, NarrowsButNeverWidens) {
  struct Case {
    unsigned existing, requested, expected;
  };
  const Case cases[] = {{0755, 0700, 0700}, {0700, 0755, 0700}, {0777, 0750, 0750}};
  for (const auto& c : cases) {
    TemporaryDirectory temp;
    const auto directory = temp / "d";
    std::filesystem::create_directory(directory);
    ::chmod(directory.c_str(), c.existing);
    PrivateFile::ensureDirectory(directory, static_cast<std::uint16_t>(c.requested));
    EXPECT_EQ(modeOf(directory), c.expected) << std::oct << c.existing << " asked " << c.requested;
  }
}

TEST(PrivateFileEnsureDirectory, RefusesFilesLinksAndOtherOwners) {
  TemporaryDirectory temp;
  writeFile(temp / "file", "x");
  std::filesystem::create_directory(temp / "real");
  std::filesystem::create_directory_symlink(temp / "real", temp / "link");
  std::filesystem::create_directory(temp / "theirs");
  ASSERT_EQ(::chown((temp / "theirs").c_str(), ::geteuid() + 4242, ::getegid()), 0);

  struct Case {
    std::string name;
    PrivateFileError::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"file", PrivateFileError::Kind::notADirectory, " is not a directory"},
      {"link", PrivateFileError::Kind::notADirectory, " is not a directory"},
      {"theirs", PrivateFileError::Kind::notOwned, " belongs to another user"},
  };
  for (const auto& c : cases) {
    try {
      PrivateFile::ensureDirectory(temp / c.name, 0700);
      ADD_FAILURE() << c.name << " accepted";
    } catch (const PrivateFileError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.what(), (temp / c.name).string() + c.message);
    }
  }
}

TEST(PrivateFileVerifyPrivate, AcceptsOnlyOwnFilesWithoutGroupOrOtherBits) {
  TemporaryDirectory temp;
  EXPECT_EQ(
      [&] {
        try {
          PrivateFile::verifyPrivate(temp / "absent");
        } catch (const PrivateFileError& error) {
          return std::string(error.what());
        }
        return std::string("accepted");
      }(),
      (temp / "absent").string() + ": missing");

  writeFile(temp / "open", "x");
  ::chmod((temp / "open").c_str(), 0640);
  try {
    PrivateFile::verifyPrivate(temp / "open");
    ADD_FAILURE() << "a 0640 file was accepted";
  } catch (const PrivateFileError& error) {
    EXPECT_EQ(error, PrivateFileError::tooOpen((temp / "open").string(), 0640));
    EXPECT_EQ(error.what(), (temp / "open").string() + " is readable or writable by others (mode 640)");
  }

  writeFile(temp / "theirs", "x");
  ::chmod((temp / "theirs").c_str(), 0600);
  ASSERT_EQ(::chown((temp / "theirs").c_str(), ::geteuid() + 4242, ::getegid()), 0);
  EXPECT_THROW(PrivateFile::verifyPrivate(temp / "theirs"), PrivateFileError);

  writeFile(temp / "mine", "x");
  ::chmod((temp / "mine").c_str(), 0700);
  EXPECT_NO_THROW(PrivateFile::verifyPrivate(temp / "mine"));
}

TEST(PrivateFileWriteAtomically, WritesExactModeWhateverTheUmaskAndReplacesWhole) {
  TemporaryDirectory temp;
  const auto target = temp / "config.json";
  WideUmask umask(0);
  PrivateFile::writeAtomically("", target, 0600);
  EXPECT_EQ(readFile(target), "");
  EXPECT_EQ(modeOf(target), 0600u);

  PrivateFile::writeAtomically("{\"a\": 1}", target, 0640);
  EXPECT_EQ(readFile(target), "{\"a\": 1}");
  EXPECT_EQ(modeOf(target), 0640u);
  EXPECT_TRUE(hiddenEntries(temp.path()).empty());
}

TEST(PrivateFileWriteAtomically, FailsWithoutTheDirectoryAndLeavesNothing) {
  TemporaryDirectory temp;
  try {
    PrivateFile::writeAtomically("x", temp / "missing" / "file", 0600);
    ADD_FAILURE() << "wrote into a missing directory";
  } catch (const PrivateFileError& error) {
    EXPECT_EQ(error.kind(), PrivateFileError::Kind::io);
    EXPECT_TRUE(error.message().starts_with("open: ")) << error.what();
    EXPECT_TRUE(error.path().starts_with((temp / "missing" / ".file.").string())) << error.path();
  }
}

TEST(PrivateFileWriteAtomically, AFailedRenameNamesTheTargetAndLeavesNoTemporaryFile) {
  TemporaryDirectory temp;
  const auto target = temp / "busy";
  std::filesystem::create_directories(target / "inside");
  try {
    PrivateFile::writeAtomically("x", target, 0600);
    ADD_FAILURE() << "replaced a directory";
  } catch (const PrivateFileError& error) {
    EXPECT_EQ(error.path(), target.string());
    EXPECT_TRUE(error.message().starts_with("rename: ")) << error.what();
  }
  EXPECT_TRUE(hiddenEntries(temp.path()).empty());
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
}

TEST(PrivateFileCopyAtomically, CopiesThroughLinksInPiecesAndReplacesWhole) {
  TemporaryDirectory temp;
  std::string content(200'000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  writeFile(temp / "blob", content);
  std::filesystem::create_symlink("blob", temp / "link");
  const auto target = temp / "model.bin";
  writeFile(target, "old");
  WideUmask umask(0);
  PrivateFile::copyAtomically(temp / "link", target, 0600);
  EXPECT_EQ(readFile(target), content);
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_TRUE(hiddenEntries(temp.path()).empty());
}

TEST(PrivateFileCopyAtomically, AnUnreadableSourceLeavesTheTargetAndNoTemporaryFile) {
  TemporaryDirectory temp;
  const auto target = temp / "model.bin";
  writeFile(target, "old");
  std::filesystem::create_directories(temp / "folder");
  struct Case {
    std::filesystem::path source;
    std::string step;
    std::string path;  // the start of the error's path
  };
  const Case cases[] = {
      {temp / "missing", "open: ", (temp / "missing").string()},
      {temp / "folder", "read: " + (temp / "folder").string() + ": ", (temp / ".model.bin.").string()},
  };
  for (const auto& [source, step, path] : cases) {
    try {
      PrivateFile::copyAtomically(source, target, 0600);
      ADD_FAILURE() << "copied " << source;
    } catch (const PrivateFileError& error) {
      EXPECT_EQ(error.kind(), PrivateFileError::Kind::io);
      EXPECT_TRUE(error.message().starts_with(step)) << error.what();
      EXPECT_TRUE(error.path().starts_with(path)) << error.path();
    }
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(hiddenEntries(temp.path()).empty());
  }
}

TEST(PrivateFilePublishIfAbsent, CreatesOnceAndKeepsAnExistingTargetByteForByte) {
  TemporaryDirectory temp;
  const auto target = temp / "secret";
  EXPECT_TRUE(PrivateFile::publishIfAbsent("first", target, 0600));
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_FALSE(PrivateFile::publishIfAbsent("second", target, 0600));
  EXPECT_EQ(readFile(target), "first");
  EXPECT_TRUE(hiddenEntries(temp.path()).empty());
}

TEST(PrivateFilePublishIfAbsent, TwentyProcessesRacingLeaveExactlyOneWinner) {
  TemporaryDirectory temp;
  const auto target = temp / "once";
  const auto statuses = testing::runInProcesses(20, [&](int index) {
    return PrivateFile::publishIfAbsent("writer " + std::to_string(index), target, 0600) ? 1 : 0;
  });
  int winners = 0;
  int winner = -1;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    ASSERT_LE(statuses[i], 1) << "process " << i << " failed";
    if (statuses[i] == 1) {
      ++winners;
      winner = static_cast<int>(i);
    }
  }
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(readFile(target), "writer " + std::to_string(winner));
  EXPECT_TRUE(hiddenEntries(temp.path()).empty());
}

TEST(PrivateFileExistsAndIdentity, DanglingLinkExistsButHasNoIdentity) {
  TemporaryDirectory temp;
  std::filesystem::create_symlink(temp / "nowhere", temp / "dangling");
  EXPECT_TRUE(PrivateFile::exists(temp / "dangling"));
  EXPECT_FALSE(PrivateFile::identity(temp / "dangling"));
  const auto found = PrivateFile::ownerAndMode(temp / "dangling");
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->isDirectory);
  EXPECT_FALSE(found->isRegularFile);
}

TEST(PrivateFileExistsAndIdentity, IdentityChangesWhenReplacedByRename) {
  TemporaryDirectory temp;
  const auto target = temp / "record.json";
  PrivateFile::writeAtomically("same", target, 0600);
  const auto before = PrivateFile::identity(target);
  ASSERT_TRUE(before);
  // Another file of the same size, given the same time, then renamed over it.
  PrivateFile::writeAtomically("same", temp / "other", 0600);
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {before->modifiedNanoseconds / 1'000'000'000,
                                     before->modifiedNanoseconds % 1'000'000'000}};
  ::utimensat(AT_FDCWD, (temp / "other").c_str(), times, 0);
  std::filesystem::rename(temp / "other", target);
  const auto after = PrivateFile::identity(target);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size, before->size);
  EXPECT_EQ(after->modifiedNanoseconds, before->modifiedNanoseconds);
  EXPECT_NE(*after, *before);
}

TEST(FileLock, ExcludesASecondLockEvenInTheSameProcessUntilReleased) {
  TemporaryDirectory temp;
  const auto lockFile = temp / ".lanes.lock";
  const mode_t previousMask = ::umask(0277);
  FileLock first(lockFile);
  ::umask(previousMask);
  FileLock second(lockFile);
  first.lock();
  EXPECT_EQ(modeOf(lockFile), 0600u);
  EXPECT_FALSE(second.tryLock());
  first.unlock();
  EXPECT_TRUE(second.tryLock());
}

TEST(FileLock, ExcludesAnotherProcess) {
  TemporaryDirectory temp;
  const auto lockFile = temp / ".lock";
  FileLock held(lockFile);
  held.lock();
  const auto statuses = testing::runInProcesses(1, [&](int) { return FileLock(lockFile).tryLock() ? 1 : 0; });
  EXPECT_EQ(statuses, std::vector<int>{0});
}

TEST(FileLock, OpenFailureNamesTheLockFile) {
  TemporaryDirectory temp;
  try {
    FileLock lock(temp / "missing" / ".lock");
    ADD_FAILURE() << "opened a lock in a missing directory";
  } catch (const PrivateFileError& error) {
    EXPECT_EQ(error.path(), (temp / "missing" / ".lock").string());
    EXPECT_TRUE(error.message().starts_with("open: "));
  }
}

TEST(PrivateFileWithExclusiveLock, ReleasesTheLockWhenTheBodyFails) {
  TemporaryDirectory temp;
  const auto lockFile = temp / ".lock";
  EXPECT_EQ(PrivateFile::withExclusiveLock(lockFile, [] { return 7; }), 7);
  EXPECT_THROW(PrivateFile::withExclusiveLock(lockFile, []() -> int { throw std::runtime_error("body"); }),
               std::runtime_error);
  EXPECT_TRUE(FileLock(lockFile).tryLock());
}

TEST(PrivateFileWithExclusiveLock, SerialisesReadModifyWriteAcrossProcesses) {
  TemporaryDirectory temp;
  const auto counter = temp / "counter";
  PrivateFile::writeAtomically("0", counter, 0600);
  const auto statuses = testing::runInProcesses(8, [&](int) {
    for (int round = 0; round < 25; ++round) {
      PrivateFile::withExclusiveLock(temp / ".counter.lock", [&] {
        const int value = std::stoi(readFile(counter));
        PrivateFile::writeAtomically(std::to_string(value + 1), counter, 0600);
      });
    }
    return 0;
  });
  EXPECT_EQ(statuses, std::vector<int>(8, 0));
  EXPECT_EQ(readFile(counter), "200");
}

}  // namespace
}  // namespace kyr
