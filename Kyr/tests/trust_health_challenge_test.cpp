#include "Kyr/trust/StackHealth.h"
#include "Kyr/trust/StackSecret.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <string>

namespace kyr {
namespace {

TEST(TrustHealthChallenge, HeadersNameTheNonceAndTheIdentity) {
  using Headers = std::map<std::string, std::string>;
  EXPECT_EQ(StackChallenge::headers("00ff", std::nullopt), (Headers{{"X-Morvane-Nonce", "00ff"}}));
  EXPECT_EQ(StackChallenge::headers("00ff", StackIdentity::stack()),
            (Headers{{"X-Morvane-Nonce", "00ff"}, {"X-Kyr-App", "kyr"}}));
  EXPECT_EQ(StackChallenge::headers("00ff", KyrApp::nalo()), (Headers{{"X-Morvane-Nonce", "00ff"}, {"X-Kyr-App", "nalo"}}));
}

TEST(TrustHealthChallenge, VerdictOnEachKindOfResponse) {
  const std::string secret = StackSecret::generate();
  const std::string nonce = StackSecret::nonce();
  const std::string proof = StackSecret::proof(nonce, secret);
  const std::string replayed = StackSecret::proof(StackSecret::nonce(), secret);
  const auto body = [&](const std::string& members) { return "{\"stack\":\"proof\"," + members + "}"; };
  const std::string valid = body("\"proof\":\"" + proof + "\",\"app\":\"nalo\",\"contract\":1,\"status\":\"ok\"");

  const struct {
    const char* what;
    std::optional<int> status;
    std::optional<std::string> body;
    std::optional<StackIdentity> expected;
    StackVerdict verdict;
  } cases[] = {
      {"no response", std::nullopt, valid, std::nullopt, StackVerdict::down()},
      {"503 with a valid body", 503, valid, std::nullopt, StackVerdict::down()},
      {"no body", 200, std::nullopt, std::nullopt, StackVerdict::stale()},
      {"empty body", 200, "", std::nullopt, StackVerdict::stale()},
      {"an array", 200, "[]", std::nullopt, StackVerdict::stale()},
      {"stack as a number", 200, "{\"stack\":1,\"contract\":1}", std::nullopt, StackVerdict::stale()},
      {"open", 200, "{\"stack\":\"open\",\"contract\":1}", KyrApp::nalo(), StackVerdict::open()},
      {"other stack word", 200, "{\"stack\":\"shared\",\"contract\":1}", std::nullopt, StackVerdict::stale()},
      {"no proof", 200, body("\"contract\":1"), std::nullopt, StackVerdict::stale()},
      {"proof as a number", 200, body("\"proof\":7,\"contract\":1"), std::nullopt, StackVerdict::stale()},
      {"replayed proof", 200, body("\"proof\":\"" + replayed + "\",\"contract\":1"), std::nullopt,
       StackVerdict::stale()},
      {"valid", 200, valid, KyrApp::nalo(), StackVerdict::ours(1)},
      {"another app expected", 200, valid, StackIdentity::stack(), StackVerdict::stale()},
      {"no expectation", 200, valid, std::nullopt, StackVerdict::ours(1)},
      {"no app member", 200, body("\"proof\":\"" + proof + "\",\"contract\":2"), KyrApp::nalo(),
       StackVerdict::ours(2)},
      {"app not a string", 200, body("\"proof\":\"" + proof + "\",\"app\":3,\"contract\":1"), KyrApp::nalo(),
       StackVerdict::ours(1)},
      {"no contract", 200, body("\"proof\":\"" + proof + "\""), std::nullopt, StackVerdict::stale()},
      {"contract as text", 200, body("\"proof\":\"" + proof + "\",\"contract\":\"1\""), std::nullopt,
       StackVerdict::stale()},
      {"contract with a fraction", 200, body("\"proof\":\"" + proof + "\",\"contract\":1.5"), std::nullopt,
       StackVerdict::stale()},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> bodyView = c.body ? std::optional<std::string_view>(*c.body) : std::nullopt;
    EXPECT_EQ(StackChallenge::verdict(c.status, bodyView, nonce, secret, c.expected), c.verdict) << c.what;
  }
}

TEST(TrustHealthChallenge, AnswerLeavesOutAbsentMembers) {
  const StackHealthAnswer open{.stack = "open", .contract = 1};
  EXPECT_EQ(platform::json::encode(open), R"({"stack":"open","contract":1})");

  const StackHealthAnswer proved{
      .stack = "proof", .proof = std::string(64, 'a'), .app = StackIdentity::stack(), .contract = 1, .label = "Home"};
  const std::string text = platform::json::encode(proved);
  EXPECT_EQ(text, R"({"stack":"proof","proof":")" + std::string(64, 'a') + R"(","app":"kyr","contract":1,"label":"Home"})");
  EXPECT_EQ(platform::json::decode<StackHealthAnswer>(text), proved);

  EXPECT_THROW(platform::json::decode<StackHealthAnswer>(R"({"stack":"open"})"), platform::json::DecodeError);
  EXPECT_THROW(platform::json::decode<StackHealthAnswer>(R"({"stack":"proof","app":"Nalo","contract":1})"),
               platform::json::DecodeError);
}

TEST(TrustStackIdentity, CodesAsItsRawValue) {
  EXPECT_EQ(platform::json::encode(StackIdentity(KyrApp::nalo())), "\"nalo\"");
  EXPECT_EQ(platform::json::decode<StackIdentity>("\"kyr\""), StackIdentity::stack());
  try {
    platform::json::decode<StackIdentity>("\"Nalo\"");
    FAIL() << "decoded a name that names no identity";
  } catch (const platform::json::DecodeError& error) {
    EXPECT_EQ(error.kind(), platform::json::DecodeError::Kind::dataCorrupted);
    EXPECT_EQ(error.description(), "Nalo names no stack identity");
  }
}

}  // namespace
}  // namespace kyr
