#include "Quib/core/QuibCore.h"

#include "Quib/core/FilePersistence.h"
#include "Quib/varo/Royalty.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace quib {
namespace {

QuibLogger defaultLogger() {
  auto base = std::make_shared<spdlog::logger>("quib-logger", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  base->set_level(spdlog::level::debug);
  return QuibLogger(std::move(base));
}

// A document id names one file inside "documents/": nothing that could
// name a folder or step out of it.
bool isSingleFileName(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
         id.find('\0') == std::string::npos;
}

}  // namespace

std::optional<Document> DocumentCache::get(const std::string& id) const {
  return documents_.read([&](const std::map<std::string, Document>& documents) -> std::optional<Document> {
    auto found = documents.find(id);
    if (found == documents.end()) return std::nullopt;
    return found->second;
  });
}

QuibCore::QuibCore(kyr::StackMode stack, std::shared_ptr<kyr::KyrLaneRegistry> lanes, QuibCoreServices services)
    : logger_(services.logger ? *services.logger : defaultLogger()),
      metrics_(services.metrics ? std::move(services.metrics) : std::make_shared<Metrics>()),
      backoffBase_(services.backoffBase),
      registryMutator_(logger_),
      orlanza_(logger_),
      varo_(logger_),
      nodeId_(NodeIdentity::load(logger_.base()).nodeId),
      stack_(std::move(stack)),
      lanes_(std::move(lanes)),
      writes_(*this, *metrics_) {}

QuibCore::~QuibCore() { writes_.drainAndStop(); }

void QuibCore::accumulateEarnings(const Varo::Contribution& contribution, const std::vector<std::string>& lattixIds) {
  if (!(contribution.totalCost > 0)) return;
  const auto earnings = Varo::documentEarnings(contribution);
  if (!earnings.empty()) registryMutator_.updateRegistry([&](QuibRegistry& registry) { registry.addEarnings(earnings); });
  varo_.book(contribution, lattixIds, std::chrono::system_clock::now());
}

void QuibCore::setMemoryNodes(std::shared_ptr<MemoryNodes> nodes) {
  memoryNodes_.write([&](std::shared_ptr<MemoryNodes>& held) { held = std::move(nodes); });
}

std::shared_ptr<MemoryNodes> QuibCore::memoryNodes() const { return memoryNodes_.get(); }

std::optional<Document> QuibCore::document(const std::string& id) const {
  if (auto cached = documentCache_.get(id)) return cached;
  if (!isSingleFileName(id)) return std::nullopt;
  return FilePersistence("documents/" + id, logger_.base()).restore<Document>();
}

std::optional<std::string> QuibCore::lane(const std::optional<kyr::KyrApp>& app) const {
  if (!stack_.isLocal()) return std::string();
  if (!app) return std::nullopt;
  if (lanes_) {
    try {
      return lanes_->id(*app).rawValue();
    } catch (const std::exception&) {
      // Reported below without the registry's own error.
    }
  }
  logger_.warning("Shared stack: no lane registered for " + app->rawValue() + " — the request reaches no Lattix",
                  {.event = "Lane"});
  return std::nullopt;
}

NodeScope QuibCore::nodeScope(const std::optional<kyr::KyrApp>& app) const {
  if (!stack_.isLocal()) return NodeScope::all();
  if (app) return NodeScope::app(*app);
  logger_.warning("Shared stack: a Lattix fan-out ran for no app — it reaches no Lattix", {.event = "Node Scope"});
  return NodeScope::none();
}

void QuibCore::drainWrites() { writes_.drainAndStop(); }

}  // namespace quib
