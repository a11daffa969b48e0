#include "platform/crypto/Hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace platform::crypto;

TEST(CryptoHex, EncodesHighNibbleFirstInEitherCase) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(hexEncode(bytes), "000fa5ff");
  EXPECT_EQ(hexEncode(bytes, HexCase::upper), "000FA5FF");
  EXPECT_EQ(hexEncode(std::string_view("\x01\xfe", 2)), "01fe");
  EXPECT_EQ(hexEncode(std::vector<std::uint8_t>{}), "");
}

TEST(CryptoHex, DecodesEitherCaseAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  const std::vector<Case> cases{
      {"", std::vector<std::uint8_t>{}},
      {"00fF", std::vector<std::uint8_t>{0x00, 0xff}},
      {"A5a5", std::vector<std::uint8_t>{0xa5, 0xa5}},
      {"abc", std::nullopt},
      {"0g", std::nullopt},
      {" 0a", std::nullopt},
      {"0a ", std::nullopt},
      {"+a", std::nullopt},
      {"\xef\xbc\x90\xef\xbc\x91", std::nullopt},  // full-width digits
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(hexDecode(text), bytes) << text;
}

TEST(CryptoHex, ClassifiesDigits) {
  EXPECT_TRUE(isHexText("0123456789abcdefABCDEF"));
  EXPECT_TRUE(isHexText(""));
  EXPECT_FALSE(isHexText("12G4"));
  EXPECT_EQ(hexDigitValue('b'), 11);
  EXPECT_EQ(hexDigitValue('B'), 11);
  EXPECT_EQ(hexDigitValue('/'), -1);
  EXPECT_EQ(hexDigitValue(':'), -1);
  EXPECT_EQ(hexDigitValue('@'), -1);
  EXPECT_EQ(hexDigitValue('`'), -1);
}

}  // namespace
