// Repository ids, file names from the hub, and file-name patterns.
#include "hub/Glob.h"
#include "hub/HubError.h"
#include "hub/RepoNames.h"

#include <gtest/gtest.h>

#include <vector>

namespace hub {
namespace {

TEST(RepoNames, RepositoryIds) {
  for (const char* id : {"bert-base-uncased", "org/name", "Org_1/model.v2-x"}) EXPECT_TRUE(isValidRepoId(id)) << id;
  for (const char* id : {"", "org/", "/name", "a/b/c", "../name", "org/..", ".", "org/na me", "org\\name", "org/név"}) {
    EXPECT_FALSE(isValidRepoId(id)) << id;
  }
}

TEST(RepoNames, FileNamesStayInsideTheirFolder) {
  for (const char* name : {"config.json", "onnx/model.onnx", ".gitattributes", "a/..b/c..", "x y.json"}) {
    EXPECT_TRUE(isSafeRelativeName(name)) << name;
  }
  for (const std::string& name : std::vector<std::string>{"", "/etc/passwd", "../up", "a/../../b", "a//b", "a/./b", "a/", "a\\b", "..",
                                 std::string("a\0b", 3), "line\nbreak"}) {
    EXPECT_FALSE(isSafeRelativeName(name)) << name;
  }
  EXPECT_EQ(pathInside("/base", "a/b.json"), std::filesystem::path("/base/a/b.json"));
  try {
    pathInside("/base", "../b.json");
    FAIL() << "an escaping name was accepted";
  } catch (const HubError& error) {
    EXPECT_EQ(error.kind(), HubError::Kind::invalidName);
  }
}

TEST(Glob, MatchesWholeNamesCharacterByCharacter) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*.json", "tokenizer.json", true},
      {"tokeni?er.*", "tokenizer.json", true},
      {"*.safetensors", "tokenizer.json", false},
      {"*.JSON", "tokenizer.json", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"*.json", "onnx/config.json", true},  // a star crosses folders
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"?", "é", true},   // one user-perceived character, two bytes
      {"?", "🇫🇷", true},  // a flag: two code points, one character
      {"??", "🇫🇷", false},
      {"config.json", "config.json", true},
      {"config.json", "config.jsonx", false},
      {"**", "abc", true},
  };
  for (const auto& c : cases) EXPECT_EQ(globMatches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace hub
