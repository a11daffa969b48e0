#include "KyrIndex/testing/IndexHarness.h"

#include "Kyr/trust/SignaturePolicy.h"

namespace kyr::testing {

using namespace std::chrono_literals;

void TripNote::encode(platform::json::Encoder& out) const { out.object().field("id", id).field("body", body); }

TripNote TripNote::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  return TripNote(object.required<std::string>("id"), object.required<std::string>("body"));
}

IndexHarness::IndexHarness() { configureFreePorts(home); }

std::unique_ptr<KyrInstance> IndexHarness::instance(std::optional<KyrOwner> owner,
                                                    std::shared_ptr<const LattixWire> wire) {
  auto supervisor = KyrSupervisor::make(
      KyrApp::nalo(), home, SignaturePolicy::standard(), KyrSupervisor::Hold::lease,
      KyrSupervisor::Executables{stubServer(), std::nullopt},
      LattixLaunchOptions{.useMLX = true, .mlxModel = "stub/embedder", .mothership = true}, {{"PATH", "/usr/bin:/bin"}},
      0.1s, quickSupervisorTimings());
  return std::make_unique<KyrInstance>(KyrApp::nalo(), std::nullopt, std::nullopt, std::move(owner), home,
                                       std::nullopt, std::nullopt, std::move(supervisor),
                                       wire ? std::move(wire) : lattix, timings);
}

std::unique_ptr<KyrInstance> IndexHarness::joined(std::optional<KyrOwner> owner,
                                                  std::shared_ptr<const LattixWire> wire) {
  auto made = instance(std::move(owner), std::move(wire));
  made->join(10s);
  return made;
}

}  // namespace kyr::testing
