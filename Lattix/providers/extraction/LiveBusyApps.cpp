#include "Lattix/providers/extraction/GraphExtractorGate.h"

#include "Kyr/home/KyrHome.h"
#include "Kyr/supervisor/KyrBusy.h"

#include <chrono>

namespace lattix {

GraphExtractorGate::BusyApps GraphExtractorGate::liveBusyApps() {
  return [] {
    const kyr::KyrBusy busy(kyr::KyrHome::resolved(kyr::KyrHome::processEnvironment()));
    std::vector<std::string> names;
    for (const auto& app : busy.apps(std::chrono::system_clock::now())) names.push_back(app.rawValue());
    return names;
  };
}

}  // namespace lattix
