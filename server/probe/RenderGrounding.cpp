#include <algorithm>
#include <string>

#include "platform/unicode/Graphemes.h"
#include "server/probe/Render.h"

namespace server::probe {
namespace {

constexpr std::size_t kCitationsShown = 10;
constexpr std::size_t kTurnIdShown = 8;
constexpr const char* kMissingNumber = "\u2013";

}  // namespace

void Render::grounding(std::ostream& out, const Trace::Grounding& g, std::size_t steps) {
  rule(out, "grounding: what the context did to the answer");
  if (!g.measured) {
    out << "not measured: " << g.skippedReason.value_or("unknown") << '\n';
    return;
  }
  const auto& s = g.summary;
  out << s.steps << " tokens, " << s.contentTokens << " content; prompt " << g.promptTokens << ", bare "
      << g.bareTokens << ", shared " << g.sharedPrefixTokens << " ("
      << (g.cacheReused ? "decode cache reused" : "fresh prefill") << ")\n";
  out << "grounded " << pct(s.grounding, 1) << "%  unsupported " << pct(s.unsupportedShare, 1) << "%  contradicted "
      << pct(s.contradictedShare, 1) << "%  drift " << f(s.drift, 2) << " (" << pct(s.driftShare, 1)
      << "%, first at " << (s.firstDriftStep ? std::to_string(*s.firstDriftStep) : kMissingNumber) << ")  risk "
      << f(s.hallucinationRisk, 3) << '\n';
  for (const auto& a : g.attribution) {
    out << "  " << fit(a.partitionId, 32) << " rel " << f(a.relevancy, 2) << "  nats " << fit(f(a.nats, 2), 7)
        << " uptake " << f(a.uptake, 2) << "  intent " << f(a.intent, 2) << "  coverage " << f(a.coverage, 2)
        << "  parrot " << f(a.parrot, 2) << '\n';
  }
  out << "  step  token                 \u03B9        KL      class         drift   the context pushed\n";
  const std::size_t shown = std::min(steps, g.steps.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& step = g.steps[i];
    const std::string kind = step.kind == "function" ? "\u00B7" : step.kind;
    const std::string pushed = step.drift > 0.05f ? tok(step.tuneText) + " " + signedFixed(step.tuneNats, 2) : "";
    out << "  " << fit(std::to_string(step.index), 4) << "  " << fit(tok(step.text), 20) << "  "
        << fit(signedFixed(step.influence, 2), 7) << "  " << fit(f(step.contextKL, 3), 6) << "  " << fit(kind, 12)
        << "  " << fit(f(step.drift, 2), 6) << "  " << pushed << '\n';
  }
  if (shown < g.steps.size()) out << "  \u2026 " << g.steps.size() - shown << " more\n";
}

void Render::report(std::ostream& out, const GroundingReportPayload& p) {
  rule(out, "grounding for " + p.owner + " (" + std::to_string(p.rows.size()) + " measured turns)");
  for (const auto& c : p.correlations) {
    out << "  r(" << fit(c.x, 15) << ", " << fit(c.y, 17) << ") = " << (c.pearson ? fixed(*c.pearson, 3) : "  n/a")
        << "  (n=" << c.n << ")\n";
  }
  const auto mean = [](const std::optional<double>& value) { return value ? fixed(*value, 3) : kMissingNumber; };
  for (const auto& b : p.bins) {
    out << "  " << fit(b.label, 24) << " n=" << fit(std::to_string(b.count), 4) << " grounding "
        << mean(b.meanGrounding) << "  drift " << mean(b.meanDrift) << "  risk " << mean(b.meanRisk) << '\n';
  }
  if (!p.citations.empty()) {
    out << "  citations across the band:\n";
    for (std::size_t i = 0; i < std::min(kCitationsShown, p.citations.size()); ++i) {
      const auto& c = p.citations[i];
      out << "    " << fit(c.documentId, 40) << " " << fit(fixed(c.nats, 2), 8) << " nats over " << c.turns
          << " turns, uptake " << fixed(c.meanUptake, 2) << '\n';
    }
  }
  for (const auto& row : p.mostDrifted) {
    out << "  drifted: " << platform::unicode::firstGraphemes(row.turnId, kTurnIdShown) << "  drift "
        << f(row.drift, 2) << " (" << pct(row.driftShare, 0) << "%)  grounding " << f(row.grounding, 2) << "  risk "
        << f(row.hallucinationRisk, 3) << (row.steered ? "  steered" : "") << '\n';
  }
  if (p.unmeasured && !p.unmeasured->empty()) {
    std::string line = "  unmeasured: ";
    for (std::size_t i = 0; i < p.unmeasured->size(); ++i) {
      if (i > 0) line += ", ";
      line += std::to_string((*p.unmeasured)[i].second) + "\u00D7 " + (*p.unmeasured)[i].first;
    }
    out << line << '\n';
  }
}

}  // namespace server::probe
