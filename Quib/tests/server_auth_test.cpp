// Bearer tokens checked against a loopback account backend, and which
// provider a caller without a token may use.

#include "Quib/routes/LocalOnlyGrant.h"
#include "Quib/routes/TokenValidator.h"
#include "http/server/HttpError.h"
#include "http/testing/StandInServer.h"
#include "platform/json/Base64.h"

#include <gtest/gtest.h>

#include <atomic>

namespace quib {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// A token whose payload is `claims`, written as a JSON Web Token.
std::string tokenWith(const std::string& claims) {
  std::string payload = platform::json::encodeBase64(std::as_bytes(std::span(claims.data(), claims.size())));
  for (auto& c : payload) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!payload.empty() && payload.back() == '=') payload.pop_back();
  return "eyJhbGciOiJIUzI1NiJ9." + payload + ".signature";
}

struct Backend {
  Backend() {
    server.answer("GET", "/auth/v1/user", [this](const http::testing::RecordedRequest& request) {
      ++calls;
      if (request.header("Authorization") == "Bearer refused") {
        return http::testing::ScriptedAnswer::json(R"({"msg":"bad"})", 401);
      }
      if (request.header("Authorization") == "Bearer no-id") return http::testing::ScriptedAnswer::json(R"({"id":7})");
      return http::testing::ScriptedAnswer::json(id);
    });
  }
  TokenValidator validator(Clock::time_point* now) {
    return TokenValidator([url = server.baseUrl()] { return kyr::KyrHome::Environment{{"SUPABASE_URL", url}, {"SUPABASE_ANON_KEY", "anon"}}; },
                          [now] { return *now; });
  }

  http::testing::StandInServer server;
  std::string id = R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","user_metadata":{"display_name":"Ada"}})";
  std::atomic<int> calls = 0;
};

unsigned statusOf(const std::function<void()>& call, std::string* message) {
  try {
    call();
  } catch (const http::server::HttpError& error) {
    *message = error.what();
    return error.status();
  }
  return 200;
}

TEST(TokenValidator, NamesTheUserAndRemembersTheTokenUntilShortlyBeforeItExpires) {
  Backend backend;
  auto now = Clock::now();
  auto validator = backend.validator(&now);
  const auto exp = std::chrono::duration_cast<std::chrono::seconds>((now + 1h).time_since_epoch()).count();
  const auto token = tokenWith(R"({"sub":"x","exp":)" + std::to_string(exp) + "}");

  const auto user = validator.validate(token);
  EXPECT_EQ(user.userId, "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(user.displayName, "Ada");
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(user.expiresAt.time_since_epoch()).count(), exp - 60);
  now += 58min;
  validator.validate(token);
  EXPECT_EQ(backend.calls, 1);
  now += 2min;
  validator.validate(token);
  EXPECT_EQ(backend.calls, 2);

  // Not a JSON Web Token: five minutes; an id that is no UUID stays as sent.
  backend.id = R"({"id":"plain-id"})";
  EXPECT_EQ(validator.validate("opaque").userId, "plain-id");
  EXPECT_EQ(TokenValidator::expiry("opaque", now), now + 300s);
}

TEST(TokenValidator, RefusesWhatTheBackendDoesNotVouchFor) {
  Backend backend;
  auto now = Clock::now();
  auto validator = backend.validator(&now);
  TokenValidator unconfigured([] { return kyr::KyrHome::Environment{{"SUPABASE_URL", "http://127.0.0.1:1"}}; });
  TokenValidator unreachable([] {
    return kyr::KyrHome::Environment{{"SUPABASE_URL", "http://127.0.0.1:1"}, {"SUPABASE_ANON_KEY", "anon"}};
  });
  const struct {
    const char* what;
    TokenValidator& validator;
    std::string token;
    unsigned status;
    std::string message;
  } cases[] = {
      {"refused", validator, "refused", 401, "Invalid or expired access token"},
      {"an answer without a string id", validator, "no-id", 401, "Invalid or expired access token"},
      {"no key for the backend", unconfigured, "t", 503, "Auth service not configured"},
      {"nothing answers", unreachable, "t", 401, "Auth validation unreachable — retry"},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(statusOf([&] { c.validator.validate(c.token); }, &message), c.status) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
  }
}

TEST(TokenValidator, AFullTableDropsExpiredEntriesFirstAndElseEverything) {
  Backend backend;
  auto now = Clock::now();
  auto validator = backend.validator(&now);
  for (std::size_t i = 0; i < TokenValidator::cacheLimit; ++i) validator.validate("t" + std::to_string(i));
  validator.validate("newest");
  const int calls = backend.calls;
  // Nothing had expired: the table was emptied, so the first token is asked for again.
  validator.validate("newest");
  validator.validate("t0");
  EXPECT_EQ(backend.calls, calls + 1);
}

TEST(LocalOnlyGrant, ChoosesTheProviderACallerMayUse) {
  using P = LLMProvider;
  const struct {
    const char* what;
    std::optional<P> requested;
    bool localOnly;
    P serverDefault;
    std::set<P> keys;
    std::optional<P> result;  // nothing: refused
  } cases[] = {
      {"a token holder gets what it asks, unchecked", P::tinker, false, P::mistral, {}, P::tinker},
      {"a token holder asking nothing gets the default", std::nullopt, false, P::tinker, {}, P::tinker},
      {"local is always allowed", P::local, true, P::mistral, {}, P::local},
      {"a vendor with its key", P::tinker, true, P::mistral, {P::tinker}, P::tinker},
      {"a vendor without its key", P::tinker, true, P::mistral, {P::mistral}, std::nullopt},
      {"the default with its key", std::nullopt, true, P::mistral, {P::mistral}, P::mistral},
      {"the one vendor with a key", std::nullopt, true, P::mistral, {P::tinker}, P::tinker},
      {"no vendor key at all", std::nullopt, true, P::mistral, {}, P::local},
  };
  for (const auto& c : cases) {
    const auto keyPresent = [&](P provider) { return c.keys.contains(provider); };
    if (c.result) {
      EXPECT_EQ(LocalOnlyGrant::resolve(c.requested, c.localOnly, c.serverDefault, keyPresent), *c.result) << c.what;
    } else {
      EXPECT_THROW(LocalOnlyGrant::resolve(c.requested, c.localOnly, c.serverDefault, keyPresent),
                   http::server::HttpError)
          << c.what;
    }
  }
  EXPECT_STREQ(LocalOnlyGrant::missingKey(P::tinker).what(),
               "Missing TINKER_API_KEY — add it to Quib's .env or export it before starting Quib.");
}

}  // namespace
}  // namespace quib
