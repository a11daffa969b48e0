// A developer build from a source checkout, installed as the stack's local
// build while the status shows the installing phase.
#include "Kyr/home/PrivateFile.h"
#include "Kyr/supervisor/KyrSupervisor.h"

#include <thread>

namespace kyr {

std::shared_ptr<KyrSupervisor::LineStream> KyrSupervisor::build(const std::filesystem::path& checkout,
                                                                const std::string& configuration) {
  {
    std::lock_guard lock(state_);
    installing_ = "building the Morvane Intelligence Index";
  }
  publish();
  auto stream = std::make_shared<LineStream>();
  std::thread([weak = weak_from_this(), lines = std::weak_ptr<LineStream>(stream), checkout, configuration,
               installer = installer()] {
    auto send = [&lines](const std::string& line) {
      if (auto consumer = lines.lock()) consumer->push(line);
    };
    if (KyrInstaller::build(checkout, configuration, send)) {
      try {
        auto outcome = installer.installLocal(checkout, configuration, std::chrono::system_clock::now());
        send("installed " + outcome.record.summary() + " (contract " + std::to_string(outcome.record.contract) +
             ") into " + PrivateFile::path(installer.home().kyrBinDirectory()));
      } catch (const std::exception& error) {
        send(std::string("error: ") + error.what());
      }
    }
    if (auto consumer = lines.lock()) consumer->finish();
    if (auto supervisor = weak.lock()) {
      {
        std::lock_guard lock(supervisor->state_);
        supervisor->installing_.reset();
      }
      supervisor->publish();
    }
  }).detach();
  return stream;
}

}  // namespace kyr
