// Quib's provider list (GET /v1/providers), as the probe reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server::probe {

struct ProvidersPayload {
  struct Row {
    // OrlanzaHarness's status on a row; every member may be absent.
    struct Status {
      std::optional<std::int64_t> observations;
      std::optional<std::int64_t> labelled;
      std::optional<std::string> trainedAt;
      std::optional<double> reliability;
      std::optional<double> lastBiasMagnitude;
      std::optional<std::string> store;
      std::optional<std::int64_t> turnsMeasured;
      std::optional<double> groundingMean;
      std::optional<double> driftMean;
      std::optional<double> hallucinationRiskMean;
    };

    std::string id;
    bool available = false;
    std::string state;
    std::optional<double> progress;
    std::string model;
    std::optional<std::string> reason;
    std::optional<Status> orlanza;
    std::optional<bool> isDefault;
  };

  std::vector<Row> providers;
  std::string defaultId;
};

}  // namespace server::probe
