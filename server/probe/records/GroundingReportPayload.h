// The owner's grounding report over time, as the probe reads it from Quib.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server::probe {

// Plain values; members bear the names of their JSON keys. "unmeasured"
// keeps the JSON object's member order.
struct GroundingReportPayload {
  struct Row {
    std::string turnId;
    float grounding = 0;
    float drift = 0;
    float driftShare = 0;
    float hallucinationRisk = 0;
    bool steered = false;
  };

  struct Correlation {
    std::string x;
    std::string y;
    std::optional<double> pearson;
    std::int64_t n = 0;
  };

  struct Bin {
    std::string label;
    std::int64_t count = 0;
    std::optional<double> meanGrounding;
    std::optional<double> meanDrift;
    std::optional<double> meanRisk;
  };

  struct Citation {
    std::string documentId;
    std::int64_t turns = 0;
    double nats = 0;
    double meanUptake = 0;
  };

  std::string owner;
  std::vector<Row> rows;
  std::vector<Correlation> correlations;
  std::vector<Bin> bins;
  std::vector<Citation> citations;
  std::vector<Row> mostDrifted;
  std::optional<std::vector<std::pair<std::string, std::int64_t>>> unmeasured;
};

}  // namespace server::probe
