#include "Lattix/providers/extraction/GraphExtractorGate.h"

#include "Lattix/providers/extraction/KeywordGraphExtractionProvider.h"
#include "platform/json/Json.h"

#include <spdlog/spdlog.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace lattix {
namespace {

constexpr double fallbackIdleRelease = 300;

using Clock = std::chrono::steady_clock;

// `text` as a C-locale floating-point number, the whole text consumed.
std::optional<double> parseWholeDouble(const char* text) {
  if (*text == '\0' || std::isspace(static_cast<unsigned char>(*text))) return std::nullopt;
  static const locale_t cLocale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  double value = ::strtod_l(text, &end, cLocale);
  if (end == text || *end != '\0') return std::nullopt;
  return value;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// Seconds cut toward zero, within the range of a 64-bit count.
std::int64_t wholeSeconds(double seconds) {
  if (!(seconds > -9.2e18 && seconds < 9.2e18)) return seconds > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  return static_cast<std::int64_t>(seconds);
}

}  // namespace

std::string_view GraphExtractorGate::rawValue(Backend backend) noexcept {
  switch (backend) {
    case Backend::mlx: return "mlx";
    case Backend::mistral: return "mistral";
    case Backend::keyword: return "keyword";
  }
  return "keyword";
}

void GraphExtractorGate::State::encode(platform::json::Encoder& out) const {
  out.object()
      .field("enabled", enabled)
      .field("backend", GraphExtractorGate::rawValue(backend))
      .field("model", model)
      .field("loaded", loaded)
      .field("reading", reading)
      .field("waiting", waiting)
      .field("yieldingTo", yieldingTo)
      .field("readings", readings)
      .field("lastReadingSeconds", lastReadingSeconds)
      .field("idleReleaseSeconds", idleReleaseSeconds);
}

GraphExtractorGate::State GraphExtractorGate::State::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  State state;
  state.enabled = object.required<bool>("enabled");
  auto backend = object.member("backend");
  auto text = backend.string();
  if (text == "mlx") {
    state.backend = Backend::mlx;
  } else if (text == "mistral") {
    state.backend = Backend::mistral;
  } else if (text == "keyword") {
    state.backend = Backend::keyword;
  } else {
    backend.failCorrupted("Cannot initialize Backend from invalid String value " + text);
  }
  state.model = object.optional<std::string>("model");
  state.loaded = object.required<bool>("loaded");
  state.reading = object.required<bool>("reading");
  state.waiting = object.required<std::int64_t>("waiting");
  state.yieldingTo = object.required<std::vector<std::string>>("yieldingTo");
  state.readings = object.required<std::int64_t>("readings");
  state.lastReadingSeconds = object.optional<double>("lastReadingSeconds");
  state.idleReleaseSeconds = object.required<std::int64_t>("idleReleaseSeconds");
  return state;
}

double GraphExtractorGate::defaultIdleRelease() {
  const char* setting = std::getenv("LATTIX_EXTRACTOR_IDLE_SECONDS");
  if (setting == nullptr) return fallbackIdleRelease;
  auto value = parseWholeDouble(setting);
  return value && std::isfinite(*value) ? *value : fallbackIdleRelease;
}

GraphExtractorGate::GraphExtractorGate(Configuration configuration)
    : inner_(std::move(configuration.inner)),
      releasable_(std::dynamic_pointer_cast<ReleasableExtractor>(inner_)),
      backend_(configuration.backend),
      model_(std::move(configuration.model)),
      keywords_(configuration.keywords ? std::move(configuration.keywords)
                                       : std::make_shared<KeywordGraphExtractionProvider>()),
      busyApps_(std::move(configuration.busyApps)),
      switchFile_(std::move(configuration.switchFile)),
      logger_(std::move(configuration.logger)),
      idleRelease_(configuration.idleRelease),
      pollInterval_(configuration.pollInterval) {
  if (switchFile_) {
    if (auto stored = switchFile_->restore()) enabled_ = stored->enabled;
  }
}

GraphExtractorGate::~GraphExtractorGate() {
  if (idleTimer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      idleTimer_.request_stop();
    }
    idleTimer_.join();
  }
}

bool GraphExtractorGate::isEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

bool GraphExtractorGate::enter() {
  std::unique_lock lock(mutex_);
  if (!enabled_) return false;
  if (backend_ != Backend::mlx) return true;
  if (holding_) {
    auto waiter = std::make_shared<Waiter>();
    waiters_.push_back(waiter);
    waiter->wake.wait(lock, [&] { return waiter->admitted.has_value(); });
    if (!*waiter->admitted) return false;
  } else {
    holding_ = true;
  }
  idleDeadline_.reset();

  while (enabled_) {
    auto apps = busyApps_ ? busyApps_() : std::vector<std::string>{};
    if (apps.empty()) break;
    if (apps != yieldingTo_) {
      logger_->info("Graph extraction waits for {} to finish generating ({} waiting)", joined(apps), waiters_.size());
      yieldingTo_ = std::move(apps);
    }
    changed_.wait_for(lock, pollInterval_, [&] { return !enabled_; });
  }
  yieldingTo_.clear();

  if (!enabled_) {
    bool release = leaveLocked();
    lock.unlock();
    if (release) releaseModel("switched off");
    return false;
  }
  return true;
}

void GraphExtractorGate::leave() {
  std::unique_lock lock(mutex_);
  bool release = leaveLocked();
  lock.unlock();
  if (release) releaseModel("switched off");
}

bool GraphExtractorGate::leaveLocked() {
  if (backend_ != Backend::mlx) return false;
  if (!waiters_.empty() && enabled_) {
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    next->admitted = true;
    next->wake.notify_one();
    return false;
  }
  holding_ = false;
  if (enabled_) {
    scheduleIdleReleaseLocked();
    return false;
  }
  return true;
}

void GraphExtractorGate::scheduleIdleReleaseLocked() {
  if (!releasable_ || !(idleRelease_ > 0)) return;
  // A period beyond what a 64-bit count of nanoseconds holds never ends.
  if (!(idleRelease_ * 1e9 < 9.2e18)) return;
  ++idleGeneration_;
  idleDeadline_ = Clock::now() + std::chrono::nanoseconds(static_cast<std::int64_t>(idleRelease_ * 1e9));
  if (!idleTimer_.joinable()) {
    idleTimer_ = std::jthread([this](std::stop_token stop) { runIdleTimer(stop); });
  }
  changed_.notify_all();
}

void GraphExtractorGate::runIdleTimer(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!idleDeadline_) {
      changed_.wait(lock, stop, [&] { return idleDeadline_.has_value(); });
      continue;
    }
    auto deadline = *idleDeadline_;
    auto stamp = idleGeneration_;
    bool rescheduled = changed_.wait_until(
        lock, stop, deadline, [&] { return !idleDeadline_ || *idleDeadline_ != deadline || idleGeneration_ != stamp; });
    if (rescheduled || stop.stop_requested()) continue;
    idleDeadline_.reset();
    lock.unlock();
    releaseIfIdle(stamp);
    lock.lock();
  }
}

void GraphExtractorGate::releaseIfIdle(std::int64_t stamp) {
  {
    std::lock_guard lock(mutex_);
    if (stamp != idleGeneration_ || holding_ || !waiters_.empty()) return;
  }
  releaseModel("idle " + std::to_string(wholeSeconds(idleRelease_)) + " s");
}

void GraphExtractorGate::releaseModel(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    if (holding_ || !releasable_) return;
  }
  if (releasable_->releaseModel(*logger_)) logger_->info("Graph extraction released its model ({})", reason);
}

void GraphExtractorGate::recordReading(Clock::time_point start) {
  std::chrono::duration<double> elapsed = Clock::now() - start;
  std::lock_guard lock(mutex_);
  ++readings_;
  lastReadingSeconds_ = elapsed.count();
}

GraphPayload GraphExtractorGate::extract(const std::vector<std::string>& texts, spdlog::logger& logger) {
  if (!enter()) return keywords_->extract(texts, logger);
  auto start = Clock::now();
  GraphPayload payload;
  try {
    payload = inner_->extract(texts, logger);
  } catch (...) {
    leave();
    throw;
  }
  recordReading(start);
  leave();
  return payload;
}

std::optional<std::string> GraphExtractorGate::respond(const std::string& instructions, const std::string& input,
                                                       std::int64_t maxTokens, spdlog::logger& logger) {
  if (!enter()) return std::nullopt;
  auto start = Clock::now();
  std::optional<std::string> answer;
  try {
    answer = inner_->respond(instructions, input, maxTokens, logger);
  } catch (...) {
    leave();
    throw;
  }
  recordReading(start);
  leave();
  return answer;
}

GraphExtractorGate::State GraphExtractorGate::setEnabled(bool enabled) {
  std::unique_lock lock(mutex_);
  if (enabled != enabled_) {
    enabled_ = enabled;
    if (switchFile_) switchFile_->write(ExtractorSwitch{enabled});
    logger_->info("Graph extraction switched {}{}", enabled ? "on" : "off",
                  model_ ? " (" + *model_ + ")" : std::string());
    changed_.notify_all();
  }
  if (!enabled) {
    for (auto& waiter : waiters_) {
      waiter->admitted = false;
      waiter->wake.notify_one();
    }
    waiters_.clear();
    if (!holding_) {
      lock.unlock();
      releaseModel("switched off");
    }
  }
  if (lock.owns_lock()) lock.unlock();
  return state();
}

GraphExtractorGate::State GraphExtractorGate::state() {
  bool loaded = releasable_ && releasable_->isModelLoaded();
  std::lock_guard lock(mutex_);
  return stateLocked(loaded);
}

GraphExtractorGate::State GraphExtractorGate::stateLocked(bool loaded) const {
  return {enabled_,
          backend_,
          model_,
          loaded,
          holding_,
          static_cast<std::int64_t>(waiters_.size()),
          yieldingTo_,
          readings_,
          lastReadingSeconds_,
          wholeSeconds(idleRelease_)};
}

}  // namespace lattix
