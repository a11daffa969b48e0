#include "Quib/api/AccountRecords.h"
#include "Quib/testing/DecodeFailure.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

using testing::answerJSON;
using testing::decodeFailure;
using testing::readBody;

TEST(ApiAccountRecords, BodiesDecodeStrictlyAndIgnoreExtraMembers) {
  struct Case {
    std::string body;
    std::string outcome;
  };
  const Case signIns[] = {
      {R"({"email":"a@b.c","password":"pw","remember":true})", "decoded"},
      {R"({"email":"a@b.c"})", "Coding key `password` not found."},
      {R"({"email":"a@b.c","password":null})", "Value not found for `password` key."},
      {R"({"email":1,"password":"pw"})", "Type mismatch for `email` key, expected `String` type."},
      {R"({"email":"","password":""})", "decoded"},
  };
  for (const auto& c : signIns) EXPECT_EQ(decodeFailure<SignInRequest>(c.body), c.outcome) << c.body;
  EXPECT_EQ(decodeFailure<UpdateProfileRequest>(R"({"display_name":"N"})"), "Coding key `displayName` not found.");
  EXPECT_EQ(answerJSON(readBody<UpdateProfileRequest>(R"({"displayName":"N"})")), R"({"displayName":"N"})");
  EXPECT_EQ(answerJSON(readBody<VerifyRequest>(R"({"type":"email","token":"1","email":"e"})")),
            R"({"email":"e","token":"1","type":"email"})");
  EXPECT_EQ(answerJSON(readBody<RefreshRequest>(R"({"refresh_token":"r"})")), R"({"refresh_token":"r"})");
}

TEST(ApiAccountRecords, CodeKindsAreCheckedExactly) {
  EXPECT_EQ(VerifyRequest({"e", "1", "email_change"}).refusal(), std::nullopt);
  EXPECT_EQ(VerifyRequest({"e", "1", "emailChange"}).refusal(),
            "Invalid OTP type 'emailChange'. Valid values: signup, invite, magiclink, recovery, email_change, email");
  EXPECT_EQ(ResendRequest({"e", "recovery"}).refusal(), std::nullopt);
  EXPECT_EQ(ResendRequest({"e", "invite"}).refusal(), "Invalid code type 'invite'. Valid values: signup, recovery");
}

TEST(ApiAccountRecords, SignOutScopeIsCaseSensitive) {
  struct Case {
    std::string body;
    SignOutRequest::Scope sessions;
  };
  const Case cases[] = {
      {R"({"refresh_token":"r"})", SignOutRequest::Scope::global},
      {R"({"refresh_token":"r","scope":"local"})", SignOutRequest::Scope::local},
      {R"({"refresh_token":"r","scope":"Local"})", SignOutRequest::Scope::global},
      {R"({"refresh_token":"r","scope":"others"})", SignOutRequest::Scope::others},
  };
  for (const auto& c : cases) EXPECT_EQ(readBody<SignOutRequest>(c.body).sessions(), c.sessions) << c.body;
  EXPECT_EQ(answerJSON(readBody<SignOutRequest>(R"({"refresh_token":"r","scope":null})")), R"({"refresh_token":"r"})");
}

TEST(ApiAccountRecords, AnswersWriteSessionMembersOnlyWithASession) {
  SignUpResponse userAlone{"0A1B-UP", "a@b.c", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(answerJSON(userAlone), R"({"user_id":"0A1B-UP","email":"a@b.c","requires_confirmation":true})");
  SignUpResponse withSession{"U", std::nullopt, false, "at", "rt", 3600, 1700003600.5};
  EXPECT_EQ(answerJSON(withSession),
            R"({"user_id":"U","requires_confirmation":false,"access_token":"at","refresh_token":"rt",)"
            R"("expires_in":3600,"expires_at":1700003600.5})");
  EXPECT_EQ(decodeFailure<SignUpResponse>(R"({"user_id":"U"})"), "Coding key `requires_confirmation` not found.");

  SignInResponse session{"at", "rt", 3599.5, "U"};
  EXPECT_EQ(answerJSON(session), R"({"access_token":"at","refresh_token":"rt","expires_in":3599.5,"user_id":"U"})");
  EXPECT_EQ(answerJSON(readBody<SignInResponse>(answerJSON(session))), answerJSON(session));
}

}  // namespace
}  // namespace quib
