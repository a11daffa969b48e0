#include "Kyr/supervisor/KyrStatus.h"
#include "Kyr/supervisor/LattixEmbedderState.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

using State = KyrStatus::ServerDetail::State;
using Phase = KyrStatus::Phase;
using Role = LaunchSpec::Role;

KyrStatus::ServerDetail detail(Role role, State state, std::optional<std::string> text = std::nullopt) {
  auto made = KyrStatus::ServerDetail::stopped(role, {1, 2}, "/log", std::move(text));
  made.state = std::move(state);
  return made;
}

TEST(StatusModelTest, ThePhaseRule) {
  auto failing = State::unhealthy("health check failing");
  struct Case {
    State quib;
    State lattix;
    std::optional<std::string> quibText;
    std::optional<std::string> lattixText;
    bool installed;
    std::optional<std::string> problem;
    Phase phase;
  };
  std::vector<Case> cases = {
      {failing, State::starting(), {}, {}, true, {}, {Phase::Kind::degraded, "Quib: health check failing"}},
      {failing, State::stopped(), {}, {}, true, {}, {Phase::Kind::down, "Quib: health check failing"}},
      {State::up(),
       State::stopped(),
       {},
       "exited",
       true,
       {},
       {Phase::Kind::degraded, "Lattix is stopped \u2014 exited"}},
      {State::up(), State::stopped(), {}, {}, true, {}, {Phase::Kind::degraded, "Lattix is stopped"}},
      {State::up(), State::starting(), {}, {}, true, {}, {Phase::Kind::starting, {}}},
      {State::up(), State::up(), {}, {}, true, "problem", {Phase::Kind::up, {}}},
      {State::up(), failing, {}, {}, true, {}, {Phase::Kind::degraded, "Lattix: health check failing"}},
      {State::starting(), State::up(), {}, {}, true, {}, {Phase::Kind::starting, {}}},
      {State::starting(), failing, {}, {}, true, {}, {Phase::Kind::degraded, "Lattix: health check failing"}},
      {State::stopped(), State::up(), "gone", {}, true, {}, {Phase::Kind::degraded, "Quib is stopped \u2014 gone"}},
      {State::stopped(), State::starting(), {}, {}, true, {}, {Phase::Kind::starting, {}}},
      {State::stopped(), failing, {}, {}, true, {}, {Phase::Kind::down, "Lattix: health check failing"}},
      {State::stopped(), State::stopped(), {}, {}, true, {}, {Phase::Kind::down, {}}},
      {State::stopped(), State::stopped(), {}, {}, false, {}, {Phase::Kind::notInstalled, {}}},
      {State::stopped(), State::stopped(), "q", "l", false, "problem", {Phase::Kind::notInstalled, "problem"}},
      {State::stopped(), State::stopped(), {}, "l", true, {}, {Phase::Kind::down, "l"}},
  };
  for (std::size_t at = 0; at < cases.size(); ++at) {
    const auto& row = cases[at];
    EXPECT_EQ(
        KyrStatus::phaseOf(detail(Role::quib, row.quib, row.quibText), detail(Role::lattix, row.lattix, row.lattixText),
                           row.installed, std::nullopt, row.problem),
        row.phase)
        << "case " << at;
  }
  EXPECT_EQ(KyrStatus::phaseOf(detail(Role::quib, State::up()), detail(Role::lattix, State::up()), true,
                               "installing the Morvane Intelligence Index", std::nullopt),
            (Phase{Phase::Kind::installing, "installing the Morvane Intelligence Index"}));
}

TEST(StatusModelTest, SummaryAndServers) {
  KyrStatus status;
  status.quib = detail(Role::quib, State::up());
  status.lattix = detail(Role::lattix, State::stopped());
  EXPECT_EQ(status.installSummary(), "Not installed");
  EXPECT_EQ(status.servers().front().id(), "quib");
  EXPECT_EQ(status.servers().back().id(), "lattix");
  KyrStatus other = status;
  other.quib.state = State::unhealthy("x");
  EXPECT_NE(other, status);
}

TEST(EmbedderStateTest, ParsesTheHealthBodysEmbedder) {
  auto state = LattixEmbedderState::parse(
      R"({"status":"ok","embedder":{"phase":"loading","progress":1,"model":"org/team/model","index":"unstamped",)"
      R"("error":5,"extra":true}})");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase, LattixEmbedderState::Phase::loading);
  EXPECT_EQ(state->progress, 1.0);
  EXPECT_EQ(state->modelName(), "model");
  EXPECT_FALSE(state->error);
  EXPECT_TRUE(state->needsRebuild());

  EXPECT_FALSE(LattixEmbedderState::parse(R"({"embedder":{"phase":"Ready"}})"));
  EXPECT_FALSE(LattixEmbedderState::parse(R"({"embedder":{}})"));
  EXPECT_FALSE(LattixEmbedderState::parse("not json"));
  auto odd =
      LattixEmbedderState::parse(R"({"embedder":{"phase":"ready","progress":"half","index":"other","model":""}})");
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->progress);
  EXPECT_FALSE(odd->needsRebuild());
  EXPECT_FALSE(odd->modelName());
  LattixEmbedderState a{.phase = LattixEmbedderState::Phase::ready, .progress = 0.5};
  LattixEmbedderState b{.phase = LattixEmbedderState::Phase::ready, .progress = 0.6};
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kyr
