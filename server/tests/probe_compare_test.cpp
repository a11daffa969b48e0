// `probe compare` end to end against a stand-in Quib.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/testing/QuibStandIn.h"

namespace server::testing {
namespace {

constexpr const char* kChatPath = "/v1/chat/completions";

std::string step(int sampled, const char* text, float entropy) {
  nlohmann::json s = {{"index", 100 + sampled}, {"sampled", sampled}, {"counterfactual", sampled},
                      {"entropyPre", 1},        {"entropyPost", entropy}, {"kl", 0},
                      {"logprobPre", 0},        {"logprobPost", 0},     {"rankPre", 0},
                      {"rankPost", 0},          {"massIntoMask", 0},    {"inMask", false}};
  if (text != nullptr) s["sampledText"] = text;
  return s.dump();
}

std::string trace(const std::vector<std::string>& steps, float meanEntropyPost, const std::string& summaryExtra) {
  std::string joined;
  for (const auto& s : steps) joined += (joined.empty() ? "" : ",") + s;
  return R"({"traceId":"x","level":"summary","mode":"lexical","steps":[)" + joined +
         R"(],"summary":{"steps":1,"meanEntropyPre":1,"meanEntropyPost":)" + std::to_string(meanEntropyPost) +
         R"(,"meanEntropyShift":0,"totalKL":0,"totalGain":0.5,"divergenceRate":0.125,"partitionAttribution":{})" +
         summaryExtra + "}}";
}

// Answers the baseline (steering off) and the steered turn differently.
http::testing::Responder turns(std::string baselineText, std::string steeredText) {
  return [=](const RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body);
    const bool baseline = body["orlanza"]["mode"] == "off";
    const std::string id = baseline ? "base" : "steered";
    return ScriptedAnswer::events({contentChunk(baseline ? baselineText : steeredText),
                                   R"({"orlanza":)" + orlanzaObject(traceBrief(id)) + "}"});
  };
}

TEST(ProbeCompare, DecodesTwiceAndComparesStepBySteps) {
  http::testing::StandInServer quib;
  quib.answer("POST", kChatPath, turns("abc", "abd"));
  std::vector<std::string> baseSteps{step(1, "a", 0.5f), step(2, "\n", 0.25f), step(3, nullptr, 1.0f)};
  std::vector<std::string> steeredSteps{step(1, "a", 0.5f), step(9, "a much longer token text", 0.75f)};
  quib.answer("GET", "/v1/providers/local/orlanza/traces/base", ScriptedAnswer::json(trace(baseSteps, 0.5f, "")));
  quib.answer("GET", "/v1/providers/local/orlanza/traces/steered",
              ScriptedAnswer::json(trace(steeredSteps, 0.75f, R"(,"firstDivergenceStep":1)")));

  const auto outcome = runKyrServer({"probe", "compare", "hi", "--mode", "OFF", "--trace", "full"},
                                    tokenEnvironment(quib));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto& out = outcome.out;
  EXPECT_NE(out.find("\n\u2500\u2500 baseline (orlanza off, seed 1) "), std::string::npos) << out;
  EXPECT_NE(out.find("\n\u2500\u2500 with orlanza (OFF, seed 1) "), std::string::npos) << out;
  const auto comparison = out.find("\n\u2500\u2500 comparison ");
  ASSERT_NE(comparison, std::string::npos) << out;
  const std::string tail = out.substr(out.find('\n', comparison + 1) + 1);
  EXPECT_TRUE(tail.starts_with("outputs share their first 2 of 3 characters\n\n\u2500\u2500 orlanza-harness")) << tail;
  EXPECT_TRUE(tail.ends_with(
      "mean entropy per step: baseline 0.500 vs injected 0.750 (\u0394H +0.250)\n"
      "injected decode: divergence 12.5% of steps, first at 1, gain \u03A3 +0.500 nats\n"
      "  step  baseline token          H      | injected token          H\n"
      "  0    \"a\"                    0.50  | \"a\"                    0.50\n"
      "  1    \"\\n\"                   0.25 \u2260| \"a much longer token t 0.75\n"
      "  2    \u00B7                      1.00  | \n"))
      << tail;

  const auto seen = quib.requests();
  const auto baseline = nlohmann::json::parse(seen.at(0).body);
  const auto steered = nlohmann::json::parse(seen.at(1).body);
  EXPECT_EQ(baseline["orlanza"], nlohmann::json::parse(R"({"mode":"off","trace":"summary","seed":1,"record":false})"));
  EXPECT_EQ(steered["orlanza"], nlohmann::json::parse(R"({"mode":"OFF","trace":"summary","seed":1,"record":false})"));
  EXPECT_EQ(steered["messages"], baseline["messages"]);
}

TEST(ProbeCompare, IdenticalAnswersAndMissingTracesEndAfterTheReport) {
  http::testing::StandInServer quib;
  quib.answer("POST", kChatPath, turns("caf\xC3\xA9 au lait!", "cafe\xCC\x81 au lait!"));
  quib.answer("GET", "/v1/providers/local/orlanza/traces/base", ScriptedAnswer::text("gone", 500));
  quib.answer("GET", "/v1/providers/local/orlanza/traces/steered", ScriptedAnswer::json(trace({}, 1, "")));
  const auto outcome = runKyrServer({"probe", "compare", "hi", "--seed", "42", "--mode", "dense"},
                                    tokenEnvironment(quib));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("with orlanza (dense, seed 42)"), std::string::npos);
  EXPECT_NE(outcome.out.find("identical output (13 characters) \u2014 nothing to steer yet, or the bias never won a "
                             "step\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_TRUE(outcome.out.ends_with("trained never\ntrace steered (summary, seed \u2013): 2 steps, H 1.000 \u2192 "
                                    "1.000 (\u0394H +0.000), KL \u03A3 0.000, gain \u03A3 +0.000 nats\n"
                                    "  divergence 0.0% (first at \u2013), argmax flips 0, mass into mask "
                                    "+0.0000/step, sampled in mask 0.0%\n"))
      << outcome.out;
}

TEST(ProbeCompare, AFailedSteeredTurnLeavesTheBaselineOnScreen) {
  http::testing::StandInServer quib;
  quib.answerOnce("POST", kChatPath, ScriptedAnswer::events({contentChunk("base answer")}));
  quib.answerOnce("POST", kChatPath, ScriptedAnswer::text("busy", 429));
  const auto outcome = runKyrServer({"probe", "compare", "hi"}, tokenEnvironment(quib));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find("base answer\n"), std::string::npos);
  EXPECT_EQ(outcome.out.find("comparison"), std::string::npos);
  EXPECT_EQ(outcome.err, "Error: HTTP 429 from /v1/chat/completions: busy\n");
}

}  // namespace
}  // namespace server::testing
