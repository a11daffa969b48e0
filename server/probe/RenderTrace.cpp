#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "server/probe/Render.h"

namespace server::probe {
namespace {

constexpr std::size_t kAttributionShown = 6;
constexpr std::size_t kHeatmapColumns = 16;
constexpr std::size_t kHeatmapRows = 50;

// The heatmap cell of one probability movement, in fractions (0.01 is one
// percentage point).
const char* heatCell(float movement) {
  if (movement >= 0.1f) return "#";
  if (movement >= 0.01f) return "+";
  if (movement <= -0.1f) return "=";
  if (movement <= -0.01f) return "-";
  return "\u00B7";
}

}  // namespace

void Render::trace(std::ostream& out, const Trace& trace, std::size_t steps) {
  rule(out, "per-step impact (" + trace.level + ", " + trace.mode + ")");

  auto attribution = trace.summary.partitionAttribution;
  if (!attribution.empty()) {
    std::stable_sort(attribution.begin(), attribution.end(),
                     [](const auto& a, const auto& b) { return std::fabs(a.second) > std::fabs(b.second); });
    if (attribution.size() > kAttributionShown) attribution.resize(kAttributionShown);
    std::string line = "attribution: ";
    for (std::size_t i = 0; i < attribution.size(); ++i) {
      if (i > 0) line += "  ";
      line += attribution[i].first + " " + signedFixed(attribution[i].second, 2);
    }
    out << line << '\n';
  }

  out << "  step  sampled               counterfactual        H pre\u2192post     KL       gain    rank   mask\n";
  const std::size_t shown = std::min(steps, trace.steps.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const Trace::Step& step = trace.steps[i];
    const std::string counterfactual = step.counterfactual == step.sampled ? "=" : tok(step.counterfactualText);
    const float gain = step.logprobPost - step.logprobPre;
    const std::string rank = std::to_string(step.rankPre) + "\u2192" + std::to_string(step.rankPost);
    out << "  " << fit(std::to_string(step.index), 4) << "  " << fit(tok(step.sampledText), 20) << "  "
        << fit(counterfactual, 20) << "  " << f(step.entropyPre, 2) << "\u2192" << fit(f(step.entropyPost, 2), 6)
        << " " << fit(f(step.kl, 4), 7) << "  " << fit(signedFixed(gain, 2), 6) << "  " << fit(rank, 6) << " "
        << (step.inMask ? "\u25CF" : " ") << signedFixed(step.massIntoMask, 3) << '\n';
  }
  if (shown < trace.steps.size()) out << "  \u2026 " << trace.steps.size() - shown << " more\n";

  heatmap(out, trace, kHeatmapColumns, kHeatmapRows);
}

void Render::heatmap(std::ostream& out, const Trace& trace, std::size_t columns, std::size_t rows) {
  if (!trace.mask) return;
  const Trace::Mask& mask = *trace.mask;

  std::vector<const Trace::Step*> chosen;
  for (std::size_t i = 0; i < std::min(rows, trace.steps.size()); ++i) {
    if (trace.steps[i].movement) chosen.push_back(&trace.steps[i]);
  }
  if (chosen.empty()) return;

  const std::size_t tokens = mask.tokenIds.size();
  std::vector<float> totals(tokens, 0.0f);
  for (const Trace::Step* step : chosen) {
    const auto& movement = *step->movement;
    for (std::size_t j = 0; j < std::min(movement.size(), tokens); ++j) totals[j] += std::fabs(movement[j]);
  }
  std::vector<std::size_t> order(tokens);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return totals[a] > totals[b]; });

  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < std::min(columns, tokens); ++i) {
    if (totals[order[i]] > 0.0f) kept.push_back(order[i]);
  }
  if (kept.empty()) return;

  rule(out, "where orlanza acted (\u0394p)");
  out << "  legend: '#' +10pp  '+' +1pp  '=' \u221210pp  '-' \u22121pp  '\u00B7' <1pp\n";
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::size_t position = kept[k];
    const std::string label = mask.tokenTexts && position < mask.tokenTexts->size()
                                  ? tok((*mask.tokenTexts)[position])
                                  : std::string("\u00B7");
    const std::string bias = position < mask.bias.size() ? signedFixed(mask.bias[position], 2) : "\u2013";
    out << "  col " << fit(std::to_string(k), 2) << " " << fit(label, 16) << " bias " << bias << '\n';
  }
  for (const Trace::Step* step : chosen) {
    const auto& movement = *step->movement;
    std::string line = "  " + fit(std::to_string(step->index), 4) + " ";
    for (const std::size_t position : kept) {
      line += position < movement.size() ? heatCell(movement[position]) : "\u00B7";
    }
    line += "  " + tok(step->sampledText);
    if (step->counterfactual != step->sampled) line += "  (was " + tok(step->counterfactualText) + ")";
    out << line << '\n';
  }
}

}  // namespace server::probe
