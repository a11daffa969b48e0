// `probe providers`, `warm`, `trace` and `analysis` end to end against a
// stand-in Quib.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/testing/QuibStandIn.h"

namespace server::testing {
namespace {

TEST(ProbeProviders, PrintsOneBlockPerProvider) {
  http::testing::StandInServer quib;
  quib.answer("GET", "/v1/providers", ScriptedAnswer::json(R"({"default":"local","providers":[
    {"id":"local","available":true,"state":"ready","model":"m"},
    {"id":"mistral-x","available":false,"state":"unconfigured","model":"large","progress":0.5,"reason":"no key",
     "orlanza":{"observations":3,"labelled":7,"reliability":0.125,"drift_mean":1,"store":"/s"}},
    {"id":"tinker","available":true,"state":"loading","model":"t","progress":null,
     "orlanza":{"turns_measured":2,"trained_at":"2026-01-01T00:00:00Z","last_bias_magnitude":1.5,
                "grounding_mean":0.75,"hallucination_risk_mean":0.0625}},
    {"id":"bare","available":true,"state":"ready","model":"b","orlanza":{}}]})"));
  const auto outcome = runKyrServer({"probe", "providers"}, tokenEnvironment(quib));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "* local    ready     available  m\n"
            "  mistral- unconfigu unavailable  large  50%\n"
            "    no key\n"
            "    orlanza: 3 turns observed, 7 measured, reliability 0.12, trained never, last |bias| 0.00\n"
            "    store: /s\n"
            "  tinker   loading   available  t\n"
            "    orlanza: 0 turns observed, 2 measured, reliability 0.00, trained 2026-01-01T00:00:00Z, last |bias| "
            "1.50\n"
            "    grounding 0.75, drift 0.00 nats, hallucination risk 0.062\n"
            "  bare     ready     available  b\n"
            "    orlanza: 0 turns observed, 0 measured, reliability 0.00, trained never, last |bias| 0.00\n");
}

TEST(ProbeProviders, AnUnreadableReplyOrAFailureStatusPrintsNothing) {
  http::testing::StandInServer quib;
  quib.answerOnce("GET", "/v1/providers", ScriptedAnswer::json(R"({"providers":[]})"));
  quib.answerOnce("GET", "/v1/providers", ScriptedAnswer::text("oops", 500));
  quib.answerOnce("GET", "/v1/providers", ScriptedAnswer::json(R"({"providers":[],"default":"local"})"));

  const auto unreadable = runKyrServer({"probe", "providers"}, tokenEnvironment(quib));
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.out, "");
  EXPECT_NE(unreadable.err.find("default"), std::string::npos) << unreadable.err;

  const auto failed = runKyrServer({"probe", "providers"}, tokenEnvironment(quib));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Error: HTTP 500 from /v1/providers: oops\n");

  const auto empty = runKyrServer({"probe", "providers"}, tokenEnvironment(quib));
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
}

TEST(ProbeWarm, PostsTheModelWhenGivenAndPrintsTheReply) {
  http::testing::StandInServer quib;
  quib.answerOnce("POST", "/v1/providers/local/warm", ScriptedAnswer::json(R"({"state":"loading"})"));
  quib.answerOnce("POST", "/v1/providers/local/warm", ScriptedAnswer::text("\xFF\xFE"));

  const auto withModel = runKyrServer({"probe", "warm", "--model", "org/m \xC3\xA9"}, tokenEnvironment(quib));
  ASSERT_EQ(withModel.status, 0) << withModel.err;
  EXPECT_EQ(withModel.out, "{\"state\":\"loading\"}\n");

  const auto bare = runKyrServer({"probe", "warm"}, tokenEnvironment(quib));
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out, "\n");  // a reply that is not UTF-8 prints an empty line

  const auto seen = quib.requests();
  EXPECT_EQ(nlohmann::json::parse(seen.at(0).body), (nlohmann::json{{"model", "org/m \xC3\xA9"}}));
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[1].header("Content-Type"), std::nullopt);
}

TEST(ProbeTrace, PrintsByLevelAndGrounding) {
  struct Case {
    std::string level;
    bool grounding;
    bool stepReport;
  };
  const Case cases[] = {{"off", true, false}, {"off", false, false}, {"Off", false, true}, {"full", true, true}};
  for (const auto& c : cases) {
    http::testing::StandInServer quib;
    quib.answer("GET", "/v1/providers/local/orlanza/traces/id-1", ScriptedAnswer::json(storedTrace(c.level, c.grounding)));
    const auto outcome = runKyrServer({"probe", "trace", "id-1", "--steps", "0"}, tokenEnvironment(quib));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out.find("per-step impact") != std::string::npos, c.stepReport) << c.level;
    EXPECT_EQ(outcome.out.find("grounding: what the context") != std::string::npos, c.grounding) << c.level;
    if (c.stepReport) {
      EXPECT_NE(outcome.out.find("  \u2026 1 more\n"), std::string::npos) << outcome.out;
    }
    if (!c.stepReport && !c.grounding) {
      EXPECT_EQ(outcome.out, "");
    }
  }
}

TEST(ProbeTrace, EscapesTheIdAndReportsUnknownTraces) {
  http::testing::StandInServer quib;
  quib.answer("GET", "/v1/providers/local/orlanza/traces/..%2Fanalysis", ScriptedAnswer::text("unknown trace", 404));
  quib.answer("GET", "/v1/providers/local/orlanza/traces/bad", ScriptedAnswer::json(R"({"traceId":"t"})"));
  const auto unknown = runKyrServer({"probe", "trace", "../analysis"}, tokenEnvironment(quib));
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Error: HTTP 404 from /v1/providers/local/orlanza/traces/..%2Fanalysis: unknown trace\n");
  const auto unreadable = runKyrServer({"probe", "trace", "bad"}, tokenEnvironment(quib));
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.out, "");
  EXPECT_TRUE(unreadable.err.starts_with("Error: ")) << unreadable.err;
}

const char* kReport =
    R"({"owner":"u1","rows":[],"correlations":[{"x":"a","y":"b","pearson":"nan","n":2}],"bins":[],)"
    R"("citations":[],"mostDrifted":[]})";

TEST(ProbeAnalysis, PrintsTheReportOrTheRawJson) {
  http::testing::StandInServer quib;
  quib.answerOnce("GET", "/v1/providers/local/orlanza/analysis", ScriptedAnswer::json(kReport));
  quib.answerOnce("GET", "/v1/providers/local/orlanza/analysis", ScriptedAnswer::json(kReport));
  quib.answerOnce("GET", "/v1/providers/local/orlanza/analysis", ScriptedAnswer::json(R"({"owner":"u1","z":1,"a":[2]})"));

  const auto report = runKyrServer({"probe", "analysis"}, tokenEnvironment(quib));
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_TRUE(report.out.ends_with("  r(a              , b                ) = nan  (n=2)\n")) << report.out;

  const auto raw = runKyrServer({"probe", "analysis", "--json"}, tokenEnvironment(quib));
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(nlohmann::json::parse(raw.out), nlohmann::json::parse(kReport));
  EXPECT_LT(raw.out.find("\"bins\""), raw.out.find("\"owner\""));  // keys sorted
  EXPECT_NE(raw.out.find("\n  \"bins\""), std::string::npos) << raw.out;

  const auto otherShape = runKyrServer({"probe", "analysis"}, tokenEnvironment(quib));
  ASSERT_EQ(otherShape.status, 0) << otherShape.err;
  EXPECT_EQ(otherShape.out, "{\n  \"a\": [\n    2\n  ],\n  \"owner\": \"u1\",\n  \"z\": 1\n}\n");
}

TEST(ProbeAnalysis, ABodyThatIsNoObjectOrArrayFails) {
  for (const char* body : {"null", "\"text\"", "not json"}) {
    http::testing::StandInServer quib;
    quib.answer("GET", "/v1/providers/local/orlanza/analysis", ScriptedAnswer::json(body));
    const auto outcome = runKyrServer({"probe", "analysis"}, tokenEnvironment(quib));
    EXPECT_EQ(outcome.status, 1) << body;
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("Error: ")) << outcome.err;
  }
}

}  // namespace
}  // namespace server::testing
