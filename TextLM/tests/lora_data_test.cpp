// Reading LoRA data files: which file of a data set is read, and how plain
// text and JSON Lines files become sample lists.
#include "TextLM/lora/LoRAData.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Kyr/testing/TemporaryDirectory.h"
#include "platform/json/Errors.h"

namespace textlm {
namespace {

namespace fs = std::filesystem;
using kyr::testing::TemporaryDirectory;

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(LoRADataTest, ReadsTheFirstFileOfADataSet) {
  TemporaryDirectory root;
  const fs::path folder = root / "data sets";
  write(folder / "train.jsonl", "{\"text\": \"from jsonl\"}\n");
  write(folder / "train.txt", "from txt\n");
  write(folder / "valid.txt", "only txt\n");
  write(folder / "upper.TXT", "capitals\n");
  EXPECT_EQ(loadLoRAData(folder, "train"), std::vector<std::string>{"from jsonl"});
  EXPECT_EQ(loadLoRAData(folder, "valid"), std::vector<std::string>{"only txt"});
  for (const char* name : {"test", "upper"}) {
    try {
      loadLoRAData(folder, name);
      ADD_FAILURE() << name;
    } catch (const LoRADataError& error) {
      EXPECT_EQ(error.kind(), LoRADataError::Kind::fileNotFound);
      EXPECT_EQ(std::string(error.what()), "Could not find data file '" + std::string(name) + "' in directory '" +
                                               (root.path().string() + "/data%20sets") + "'.");
    }
  }
  try {
    loadLoRAData(folder / "upper.TXT");
    ADD_FAILURE();
  } catch (const LoRADataError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Unable to load data file, unknown type: file://" + root.path().string() + "/data%20sets/upper.TXT");
  }
}

TEST(LoRADataTest, SplitsFilesIntoSamples) {
  struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    std::vector<std::string> samples;
  };
  const std::vector<Case> cases = {
      {"empty text", "a.txt", "", {}},
      {"empty lines", "a.jsonl", "", {}},
      {"line feeds", "a.txt", "one\ntwo\n", {"one", "two"}},
      {"carriage returns", "a.txt", "one\r\ntwo\r\n", {"one", "two"}},
      {"blanks kept", "a.txt", "   \n x \n", {"   ", " x "}},
      {"other newlines", "a.txt", "a\vb\fc\rd\xC2\x85" "e\xE2\x80\xA8" "f\xE2\x80\xA9g", {"a", "b", "c", "d", "e", "f", "g"}},
      {"records",
       "a.jsonl",
       "{\"text\": \"a\"}\n\n  {\"text\": \"b\"}\n{\"other\": 1}\n{\"text\": null}\n{\"text\": \"c\", \"more\": [1]}\n"
       "# comment\n[1]\n",
       {"a", "c"}},
  };
  for (const Case& c : cases) {
    TemporaryDirectory folder;
    write(folder / c.file, c.bytes);
    EXPECT_EQ(loadLoRAData(folder / c.file), c.samples) << c.what;
  }
  for (const char* bad : {"{\"text\": 3}\n", "{\"text\": \"a\"\n", "{\"text\": \"a\"}\n{nope}\n"}) {
    TemporaryDirectory folder;
    write(folder / "bad.jsonl", bad);
    EXPECT_THROW(loadLoRAData(folder / "bad.jsonl"), platform::json::DecodeError) << bad;
  }
}

}  // namespace
}  // namespace textlm
