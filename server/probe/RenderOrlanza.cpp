#include <algorithm>
#include <string>
#include <vector>

#include "server/probe/Render.h"

namespace server::probe {
namespace {

constexpr std::size_t kCitesShown = 6;
constexpr const char* kMissingNumber = "\u2013";

template <typename Integer>
std::string orDash(const std::optional<Integer>& value) {
  return value ? std::to_string(*value) : kMissingNumber;
}

}  // namespace

void Render::orlanza(std::ostream& out, const OrlanzaDiagnostics& d) {
  rule(out, "orlanza-harness");

  out << "mode " << d.mode << (d.coldStart ? " (cold start)" : "") << "  partitions " << d.partitions
      << ", weighted " << d.weightedPartitions << "  bias " << d.biasTokens << " tokens, max |b| "
      << f(d.biasMaxAbs, 2) << "  gate g=" << f(d.gate, 2) << "  encode " << fixed(d.encodeMs, 1) << " ms\n";

  out << "owner: " << d.observations << " turns observed, " << d.labelled << " measured, reliability "
      << f(d.reliability, 2) << ", trained " << d.trainedAt.value_or("never")
      << (d.trainingScheduled ? ", training scheduled now" : "") << '\n';

  if (const auto& t = d.trace) {
    out << "trace " << t->traceId << " (" << t->level << ", seed " << orDash(t->seed) << "): " << t->steps
        << " steps, H " << f(t->meanEntropyPre, 3) << " \u2192 " << f(t->meanEntropyPost, 3) << " (\u0394H "
        << signedFixed(t->meanEntropyShift, 3) << "), KL \u03A3 " << f(t->totalKl, 3) << ", gain \u03A3 "
        << signedFixed(t->totalGain, 3) << " nats\n";
    out << "  divergence " << pct(t->divergenceRate, 1) << "% (first at " << orDash(t->firstDivergenceStep)
        << "), argmax flips " << t->flippedArgmaxSteps << ", mass into mask " << signedFixed(t->meanMassIntoMask, 4)
        << "/step, sampled in mask " << pct(t->sampledInMaskShare, 1) << "%\n";
  }

  const auto& g = d.grounding;
  if (!g) return;
  if (!g->measured) {
    out << "grounding: not measured (" << g->skippedReason.value_or("unknown") << ")\n";
    return;
  }
  out << "grounding " << pct(g->grounding, 1) << "% of " << g->contentTokens << " content tokens, drift "
      << f(g->drift, 2) << " nats (" << pct(g->driftShare, 1) << "% drifting), hallucination risk "
      << f(g->hallucinationRisk, 3) << ", parroted " << pct(g->parrotShare, 1) << "%\n";
  out << "  context dependence \u03A3\u03B9 " << signedFixed(g->contextDependence, 2) << " nats, mean KL "
      << f(g->meanContextKl, 3) << "  (prefill " << fixed(g->prefillMs, 0) << " ms, score " << fixed(g->scoreMs, 0)
      << " ms)\n";

  std::vector<OrlanzaDiagnostics::GroundingBrief::Citation> cites = g->attribution;
  std::stable_sort(cites.begin(), cites.end(), [](const auto& a, const auto& b) { return a.nats > b.nats; });
  if (cites.size() > kCitesShown) cites.resize(kCitesShown);
  for (const auto& cite : cites) {
    out << "  cites " << fit(cite.documentId, 36) << " " << fit(f(cite.nats, 2), 7) << " nats, uptake "
        << f(cite.uptake, 2) << ", coverage " << f(cite.coverage, 2) << ", parrot " << f(cite.parrot, 2) << '\n';
  }
}

}  // namespace server::probe
