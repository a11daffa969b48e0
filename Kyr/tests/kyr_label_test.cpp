#include "Kyr/home/KyrLabel.h"

#include "Kyr/home/PrivateFileError.h"
#include "Kyr/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace kyr {
namespace {

using namespace std::chrono;
using testing::modeOf;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

const platform::time::Timestamp march = sys_days{2026y / 3 / 1} + 10h + 15min + 30s;

std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(KyrLabel, WriteTrimsAndStoresAPrivateFile) {
  TemporaryDirectory directory;
  KyrHome home(directory / "home");
  EXPECT_EQ(KyrLabel::write("  Studio  ", home, march + 250ms), "Studio");
  EXPECT_EQ(modeOf(home.kyrDirectory()), 0700u);
  EXPECT_EQ(modeOf(home.labelFile()), 0600u);
  EXPECT_EQ(readFile(home.labelFile()),
            "{\n  \"label\" : \"Studio\",\n  \"setAt\" : \"2026-03-01T10:15:30Z\"\n}");
  EXPECT_EQ(KyrLabel::read(home), "Studio");
  EXPECT_EQ(KyrLabel::current(home), "Studio");
}

TEST(KyrLabel, NormalizedAcceptsOneLineOfUpToSixtyFourCharacters) {
  const std::string accent = "e\xcc\x81";  // one character of two code points
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"two words", "two words"},
      {"\t\u00a0Studio\r\n", "Studio"},
      {repeated("a", 64), repeated("a", 64)},
      {repeated(accent, 64), repeated(accent, 64)},
      {repeated("a", 65), std::nullopt},
      {"", std::nullopt},
      {" \u2028 ", std::nullopt},
      {"two\nwords", std::nullopt},
      {"two\twords", std::nullopt},
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", std::nullopt},  // joined by U+200D, a format character
  };
  for (const auto& c : cases) EXPECT_EQ(KyrLabel::normalized(c.text), c.expected) << c.text;
}

TEST(KyrLabel, InvalidLabelIsRefusedBeforeTouchingTheDisk) {
  TemporaryDirectory directory;
  KyrHome home(directory / "home");
  try {
    KyrLabel::write("   ", home, march);
    ADD_FAILURE() << "written";
  } catch (const KyrLabelError& error) {
    EXPECT_EQ(error.text(), "   ");
    EXPECT_STREQ(error.what(), "\"   \" is not a label: one line of 1 to 64 characters");
  }
  EXPECT_FALSE(std::filesystem::exists(home.root()));
}

TEST(KyrLabel, UnreadableOrInvalidFilesReadAsNoLabel) {
  TemporaryDirectory directory;
  KyrHome home(directory.path());
  EXPECT_EQ(KyrLabel::read(home), std::nullopt);
  std::filesystem::create_directories(home.kyrDirectory());
  const std::string tooLong =
      "{\"label\": \"" + repeated("a", 65) + "\", \"setAt\": \"2026-03-01T10:15:30Z\"}";
  for (const std::string& content : {std::string("not json"), std::string("{\"label\": \"x\"}"), tooLong,
                                     std::string("{\"label\": \"x\", \"setAt\": \"yesterday\"}")}) {
    writeFile(home.labelFile(), content);
    EXPECT_EQ(KyrLabel::read(home), std::nullopt) << content;
    EXPECT_EQ(KyrLabel::current(home), std::nullopt) << content;
  }
  KyrLabel::clear(home);
  KyrLabel::clear(home);
  EXPECT_FALSE(std::filesystem::exists(home.labelFile()));
}

TEST(KyrLabel, CacheFollowsModificationTimeAndSize) {
  TemporaryDirectory directory;
  KyrHome home(directory / "one"), other(directory / "two");
  KyrLabel::write("First", home, march);
  KyrLabel::write("Other", other, march);
  EXPECT_EQ(KyrLabel::current(home), "First");
  EXPECT_EQ(KyrLabel::current(other), "Other");

  KyrLabel::write("Second one", home, march);
  EXPECT_EQ(KyrLabel::current(home), "Second one");

  // A rewrite that keeps both the size and the modification time goes unseen.
  struct stat before {};
  ASSERT_EQ(::stat(home.labelFile().c_str(), &before), 0);
  KyrLabel::write("Second two", home, march);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, home.labelFile().c_str(), times, 0), 0);
  EXPECT_EQ(KyrLabel::current(home), "Second one");
  EXPECT_EQ(KyrLabel::read(home), "Second two");

  KyrLabel::clear(home);
  EXPECT_EQ(KyrLabel::current(home), std::nullopt);
  EXPECT_EQ(KyrLabel::current(other), "Other");
}

TEST(KyrLabel, WriteReportsAFolderItCannotUse) {
  TemporaryDirectory directory;
  KyrHome home(directory.path());
  writeFile(home.kyrDirectory(), "a file where the folder belongs");
  EXPECT_THROW(KyrLabel::write("Studio", home, march), PrivateFileError);
}

}  // namespace
}  // namespace kyr
