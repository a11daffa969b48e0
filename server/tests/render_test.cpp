// Byte-exact checks of the probe's terminal reports.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/unicode/Graphemes.h"
#include "server/probe/Render.h"

namespace server::probe {
namespace {

std::string bars(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "\u2500";
  return text;
}

template <typename Print>
std::string printed(Print print) {
  std::ostringstream out;
  print(out);
  return out.str();
}

TEST(RenderNumbers, FollowPrintfInTheCLocale) {
  EXPECT_EQ(Render::f(2, 3), "2.000");
  EXPECT_EQ(Render::signedFixed(0.5f, 2), "+0.50");
  EXPECT_EQ(Render::signedFixed(-0.5f, 2), "-0.50");
  EXPECT_EQ(Render::signedFixed(0, 1), "+0.0");
  EXPECT_EQ(Render::f(0.125f, 2), "0.12");  // round half to even, as printf does on the exact binary value
  EXPECT_EQ(Render::pct(0.125f, 1), "12.5");
  EXPECT_EQ(Render::pct(0.3f, 0), "30");
  EXPECT_EQ(Render::tok(std::nullopt), "\u00B7");
  EXPECT_EQ(Render::tok(std::string("a\nb\"")), "\"a\\nb\"\"");
}

TEST(RenderRule, PadsTitlesTo74Characters) {
  const std::string you = printed([](auto& out) { Render::rule(out, "you"); });
  EXPECT_EQ(you, "\n\u2500\u2500 you " + bars(67) + "\n");
  EXPECT_EQ(platform::unicode::graphemeCount(you.substr(1, you.size() - 2)), 74u);

  const std::string longTitle(75, 'x');
  EXPECT_EQ(printed([&](auto& out) { Render::rule(out, longTitle); }), "\n\u2500\u2500 " + longTitle + " \n");
  const std::string seventy(70, 'y');
  EXPECT_EQ(printed([&](auto& out) { Render::rule(out, seventy); }), "\n\u2500\u2500 " + seventy + " \n");
}

OrlanzaDiagnostics bareDiagnostics() {
  OrlanzaDiagnostics d;
  d.turnId = "t-1";
  d.mode = "lexical";
  d.coldStart = true;
  d.partitions = 3;
  d.weightedPartitions = 2;
  d.biasTokens = 17;
  d.biasMaxAbs = 1.5f;
  d.gate = 0.25f;
  d.observations = 9;
  d.labelled = 4;
  d.reliability = 0.5f;
  d.encodeMs = 12.25;
  return d;
}

TEST(RenderOrlanza, PrintsSetupAndLearningWithoutBriefs) {
  const std::string text = printed([](auto& out) { Render::orlanza(out, bareDiagnostics()); });
  EXPECT_EQ(text, "\n\u2500\u2500 orlanza-harness " + bars(55) +
                      "\n"
                      "mode lexical (cold start)  partitions 3, weighted 2  bias 17 tokens, max |b| 1.50  gate g=0.25  "
                      "encode 12.2 ms\n"
                      "owner: 9 turns observed, 4 measured, reliability 0.50, trained never\n");
}

TEST(RenderOrlanza, PrintsTraceAndMeasuredGroundingBriefs) {
  OrlanzaDiagnostics d = bareDiagnostics();
  d.coldStart = false;
  d.trainedAt = "2026-01-31T09:15:00Z";
  d.trainingScheduled = true;
  OrlanzaDiagnostics::TraceBrief t;
  t.traceId = "abc";
  t.level = "summary";
  t.steps = 12;
  t.meanEntropyPre = 2.5f;
  t.meanEntropyPost = 2.25f;
  t.meanEntropyShift = -0.25f;
  t.totalKl = 0.125f;
  t.totalGain = 1.5f;
  t.meanMassIntoMask = 0.0625f;
  t.divergenceRate = 0.25f;
  t.flippedArgmaxSteps = 2;
  t.sampledInMaskShare = 0.5f;
  d.trace = t;
  OrlanzaDiagnostics::GroundingBrief g;
  g.measured = true;
  g.grounding = 0.75f;
  g.drift = 0.5f;
  g.driftShare = 0.125f;
  g.contextDependence = 3.25f;
  g.meanContextKl = 0.25f;
  g.hallucinationRisk = 0.125f;
  g.parrotShare = 0.0625f;
  g.contentTokens = 40;
  g.prefillMs = 99.5;
  g.scoreMs = 10.4;
  // Eight citations: six are shown, largest nats first, ties in their order.
  const float nats[] = {0.5f, 2.0f, 1.0f, 1.0f, 0.25f, 3.0f, 0.1f, 123456.0f};
  for (int i = 0; i < 8; ++i) {
    g.attribution.push_back({"p" + std::to_string(i), "doc" + std::to_string(i), nats[i], 0.5f, 0.25f, 0.125f});
  }
  g.attribution[5].documentId = std::string(40, 'd');
  d.grounding = g;

  const std::string text = printed([&](auto& out) { Render::orlanza(out, d); });
  const std::string expected =
      "\n\u2500\u2500 orlanza-harness " + bars(55) +
      "\n"
      "mode lexical  partitions 3, weighted 2  bias 17 tokens, max |b| 1.50  gate g=0.25  encode 12.2 ms\n"
      "owner: 9 turns observed, 4 measured, reliability 0.50, trained 2026-01-31T09:15:00Z, training scheduled now\n"
      "trace abc (summary, seed \u2013): 12 steps, H 2.500 \u2192 2.250 (\u0394H -0.250), KL \u03A3 0.125, gain "
      "\u03A3 +1.500 nats\n"
      "  divergence 25.0% (first at \u2013), argmax flips 2, mass into mask +0.0625/step, sampled in mask 50.0%\n"
      "grounding 75.0% of 40 content tokens, drift 0.50 nats (12.5% drifting), hallucination risk 0.125, parroted "
      "6.2%\n"
      "  context dependence \u03A3\u03B9 +3.25 nats, mean KL 0.250  (prefill 100 ms, score 10 ms)\n"
      "  cites doc7                                 123456. nats, uptake 0.50, coverage 0.25, parrot 0.12\n"
      "  cites " + std::string(36, 'd') + " 3.00    nats, uptake 0.50, coverage 0.25, parrot 0.12\n"
      "  cites doc1                                 2.00    nats, uptake 0.50, coverage 0.25, parrot 0.12\n"
      "  cites doc2                                 1.00    nats, uptake 0.50, coverage 0.25, parrot 0.12\n"
      "  cites doc3                                 1.00    nats, uptake 0.50, coverage 0.25, parrot 0.12\n"
      "  cites doc0                                 0.50    nats, uptake 0.50, coverage 0.25, parrot 0.12\n";
  EXPECT_EQ(text, expected);
}

TEST(RenderOrlanza, UnmeasuredGroundingPrintsItsReasonOnly) {
  OrlanzaDiagnostics d = bareDiagnostics();
  OrlanzaDiagnostics::GroundingBrief g;
  g.measured = false;
  g.attribution.push_back({"p", "doc", 1, 1, 1, 1});
  d.grounding = g;
  std::string text = printed([&](auto& out) { Render::orlanza(out, d); });
  EXPECT_TRUE(text.ends_with("trained never\ngrounding: not measured (unknown)\n")) << text;
  d.grounding->skippedReason = "no context";
  text = printed([&](auto& out) { Render::orlanza(out, d); });
  EXPECT_TRUE(text.ends_with("grounding: not measured (no context)\n")) << text;
}

Trace::Step step(std::int64_t index, std::int64_t sampled, std::int64_t counterfactual) {
  Trace::Step s;
  s.index = index;
  s.sampled = sampled;
  s.counterfactual = counterfactual;
  s.entropyPre = 1.5f;
  s.entropyPost = 1.25f;
  s.kl = 0.0625f;
  s.logprobPre = -2.0f;
  s.logprobPost = -1.5f;
  s.rankPre = 3;
  s.rankPost = 1;
  s.massIntoMask = 0.125f;
  return s;
}

TEST(RenderTrace, PrintsStepsAttributionAndTheMoreLine) {
  Trace trace;
  trace.level = "summary";
  trace.mode = "lexical";
  trace.summary.partitionAttribution = {{"a", 0.5f}, {"b", -2.0f}, {"c", 1.0f}};
  Trace::Step first = step(0, 5, 5);
  first.sampledText = "Hi\n";
  first.inMask = true;
  Trace::Step second = step(1, 6, 7);
  second.counterfactualText = "there";
  trace.steps = {first, second, step(2, 1, 1)};

  const std::string text = printed([&](auto& out) { Render::trace(out, trace, 2); });
  const std::string expected =
      "\n\u2500\u2500 per-step impact (summary, lexical) " + bars(36) +
      "\n"
      "attribution: b -2.00  c +1.00  a +0.50\n"
      "  step  sampled               counterfactual        H pre\u2192post     KL       gain    rank   mask\n"
      "  0     \"Hi\\n\"                =                     1.50\u21921.25   0.0625   +0.50   3\u21921    "
      "\u25CF+0.125\n"
      "  1     \u00B7                     \"there\"               1.50\u21921.25   0.0625   +0.50   3\u21921     "
      "+0.125\n"
      "  \u2026 1 more\n";
  EXPECT_EQ(text, expected);

  const std::string none = printed([&](auto& out) { Render::trace(out, trace, 0); });
  EXPECT_TRUE(none.ends_with("rank   mask\n  \u2026 3 more\n")) << none;
}

TEST(RenderHeatmap, ShowsTheMostMovedMaskTokens) {
  Trace trace;
  trace.mask = Trace::Mask{{10, 11, 12}, {1.0f, -0.5f, 2.0f}, {"p"}, std::vector<std::string>{"x", "y", "z"}};
  Trace::Step a = step(0, 10, 10);
  a.sampledText = "x";
  a.movement = std::vector<float>{0.1f, 0.0f, 0.0999f};
  Trace::Step b = step(1, 11, 12);
  b.sampledText = "y";
  b.counterfactualText = "z";
  b.movement = std::vector<float>{0.01f, 0.0f, -0.1f, 9.0f};  // entries beyond the mask are ignored
  Trace::Step c = step(2, 12, 12);
  c.movement = std::vector<float>{-0.01f};
  Trace::Step d = step(3, 12, 12);  // no movement: skipped
  trace.steps = {a, b, c, d};

  const std::string text = printed([&](auto& out) { Render::heatmap(out, trace, 16, 50); });
  const std::string expected =
      "\n\u2500\u2500 where orlanza acted (\u0394p) " + bars(46) +
      "\n"
      "  legend: '#' +10pp  '+' +1pp  '=' \u221210pp  '-' \u22121pp  '\u00B7' <1pp\n"
      "  col 0  \"z\"              bias +2.00\n"
      "  col 1  \"x\"              bias +1.00\n"
      "  0    +#  \"x\"\n"
      "  1    =+  \"y\"  (was \"z\")\n"
      "  2    \u00B7-  \u00B7\n";
  EXPECT_EQ(text, expected);
}

TEST(RenderHeatmap, PrintsNothingWithoutSomethingToShow) {
  Trace trace;
  trace.steps = {step(0, 1, 1)};
  EXPECT_EQ(printed([&](auto& out) { Render::heatmap(out, trace, 16, 50); }), "");  // no mask
  trace.mask = Trace::Mask{{1}, {1.0f}, {}, std::nullopt};
  EXPECT_EQ(printed([&](auto& out) { Render::heatmap(out, trace, 16, 50); }), "");  // no movement
  trace.steps[0].movement = std::vector<float>{0.0f};
  EXPECT_EQ(printed([&](auto& out) { Render::heatmap(out, trace, 16, 50); }), "");  // all totals zero
}

TEST(RenderHeatmap, SurvivesBiasAndTextListsShorterThanTheMask) {
  Trace trace;
  trace.mask = Trace::Mask{{1, 2}, {0.5f}, {}, std::vector<std::string>{"a"}};
  Trace::Step s = step(0, 1, 1);
  s.movement = std::vector<float>{0.0f, 0.5f};
  trace.steps = {s};
  const std::string text = printed([&](auto& out) { Render::heatmap(out, trace, 16, 50); });
  EXPECT_NE(text.find("  col 0  \u00B7                bias \u2013\n"), std::string::npos) << text;
}

TEST(RenderHeatmap, KeepsAtMostSixteenColumnsOfPositiveTotals) {
  Trace trace;
  trace.mask = Trace::Mask{};
  std::vector<float> movement(40, 0.0f);
  for (int i = 0; i < 20; ++i) movement[static_cast<std::size_t>(2 * i)] = 0.001f * static_cast<float>(i + 1);
  for (int i = 0; i < 40; ++i) {
    trace.mask->tokenIds.push_back(i);
    trace.mask->bias.push_back(0.5f);
  }
  Trace::Step s = step(0, 1, 1);
  s.movement = movement;
  trace.steps = {s};
  const std::string text = printed([&](auto& out) { Render::heatmap(out, trace, 16, 50); });
  EXPECT_NE(text.find("  col 15 \u00B7                bias +0.50\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("  col 16"), std::string::npos);
}

TEST(RenderGrounding, PrintsSummaryAttributionAndTokenRows) {
  Trace::Grounding g;
  g.measured = true;
  g.cacheReused = true;
  g.promptTokens = 120;
  g.bareTokens = 20;
  g.sharedPrefixTokens = 10;
  g.summary.steps = 3;
  g.summary.contentTokens = 2;
  g.summary.grounding = 0.5f;
  g.summary.unsupportedShare = 0.25f;
  g.summary.contradictedShare = 0.125f;
  g.summary.drift = 0.75f;
  g.summary.driftShare = 0.5f;
  g.summary.hallucinationRisk = 0.25f;
  g.attribution.push_back({"part-1", "doc-1", 1.25f, 0.5f, 0.25f, 0.75f, 0.125f, 0.875f});
  Trace::Grounding::Step function{0, 1, std::string("the"), 0.5f, 0.125f, std::string("a"), 0.5f, 0.05f, "function",
                                  0.0f, std::nullopt, std::nullopt};
  Trace::Grounding::Step drifting{1, 2, std::string("cat"), -1.5f, 2.0f, std::string("dog"), -0.75f, 0.5f,
                                  "unsupported", 0.5f, std::nullopt, std::nullopt};
  g.steps = {function, drifting, function};

  const std::string text = printed([&](auto& out) { Render::grounding(out, g, 2); });
  const std::string expected =
      "\n\u2500\u2500 grounding: what the context did to the answer " + bars(25) +
      "\n"
      "3 tokens, 2 content; prompt 120, bare 20, shared 10 (decode cache reused)\n"
      "grounded 50.0%  unsupported 25.0%  contradicted 12.5%  drift 0.75 (50.0%, first at \u2013)  risk 0.250\n"
      "  part-1                           rel 0.88  nats 1.25    uptake 0.50  intent 0.25  coverage 0.75  parrot "
      "0.12\n"
      "  step  token                 \u03B9        KL      class         drift   the context pushed\n"
      "  0     \"the\"                 +0.50    0.125   \u00B7             0.05    \n"
      "  1     \"cat\"                 -1.50    2.000   unsupported   0.50    \"dog\" -0.75\n"
      "  \u2026 1 more\n";
  EXPECT_EQ(text, expected);

  g.measured = false;
  EXPECT_EQ(printed([&](auto& out) { Render::grounding(out, g, 2); }),
            "\n\u2500\u2500 grounding: what the context did to the answer " + bars(25) + "\nnot measured: unknown\n");
}

TEST(RenderReport, PrintsCorrelationsBinsCitationsAndDrift) {
  GroundingReportPayload p;
  p.owner = "u1";
  p.rows.resize(2);
  p.correlations = {{"grounding", "drift", -0.5, 12}, {"x", "y", std::nullopt, 0}};
  p.bins = {{"steered", 3, 0.5, 0.25, 0.125}, {"empty", 0, std::nullopt, std::nullopt, std::nullopt}};
  for (int i = 0; i < 12; ++i) p.citations.push_back({"doc" + std::to_string(i), 2, 1.5, 0.25});
  p.mostDrifted = {{"0123456789abcdef", 0.5f, 1.25f, 0.5f, 0.25f, true}, {"short", 0, 0, 0, 0, false}};
  p.unmeasured = std::vector<std::pair<std::string, std::int64_t>>{{"cloud", 3}, {"short", 1}};

  const std::string text = printed([&](auto& out) { Render::report(out, p); });
  std::string expected = "\n\u2500\u2500 grounding for u1 (2 measured turns) " + bars(35) +
                         "\n"
                         "  r(grounding      , drift            ) = -0.500  (n=12)\n"
                         "  r(x              , y                ) =   n/a  (n=0)\n"
                         "  steered                  n=3    grounding 0.500  drift 0.250  risk 0.125\n"
                         "  empty                    n=0    grounding \u2013  drift \u2013  risk \u2013\n"
                         "  citations across the band:\n";
  for (int i = 0; i < 10; ++i) {
    expected += "    " + platform::unicode::fitToWidth("doc" + std::to_string(i), 40) +
                " 1.50     nats over 2 turns, uptake 0.25\n";
  }
  expected +=
      "  drifted: 01234567  drift 1.25 (50%)  grounding 0.50  risk 0.250  steered\n"
      "  drifted: short  drift 0.00 (0%)  grounding 0.00  risk 0.000\n"
      "  unmeasured: 3\u00D7 cloud, 1\u00D7 short\n";
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace server::probe
