// The one door to the service's graph-extraction back end.
//
// The gate carries the service-wide on/off switch of graph extraction: while
// it is off, extract() answers with keyword extraction and respond() with
// nothing, at once and without error. The switch starts from the switch file
// (on when there is none) and every change is written back to it.
//
// For the on-device back end (`mlx`) the gate also lets one reading at a time
// hold the model, the others waiting in arrival order and handed the model
// one after another; holds a reading back, polling once a second, while
// other apps of the stack hold busy marks; and releases the model when no
// reading has come for `idleRelease` seconds (never when that is zero or
// less), and at once when the switch is turned off. The other back ends let
// every caller straight through; only the switch and the counters apply.
//
// Thread-safety: every member may be called from any thread. Calls into the
// back end run without the gate's lock, so while one reading runs, others
// queue, state() answers and the switch can be turned off. The idle release
// runs on a timer thread the gate owns and joins when it is destroyed.
#pragma once

#include "Lattix/providers/extraction/ExtractorSwitch.h"
#include "Lattix/providers/extraction/GraphExtracting.h"
#include "platform/json/CodecFwd.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lattix {

class GraphExtractorGate final : public GraphExtracting {
 public:
  // Which kind of back end the gate fronts; coded as "mlx", "mistral" or
  // "keyword", any other text failing to decode.
  enum class Backend { mlx, mistral, keyword };
  static std::string_view rawValue(Backend backend) noexcept;

  // A snapshot of the gate. JSON keys in this order: "enabled", "backend",
  // "model" (left out when absent), "loaded", "reading", "waiting",
  // "yieldingTo", "readings", "lastReadingSeconds" (left out when absent),
  // "idleReleaseSeconds"; all required on reading except the two optional.
  struct State {
    bool enabled = true;
    Backend backend = Backend::keyword;
    std::optional<std::string> model;
    bool loaded = false;   // the releasable back end has a model loaded or loading
    bool reading = false;  // a reading holds the model
    std::int64_t waiting = 0;
    std::vector<std::string> yieldingTo;  // busy apps the holder waits for
    std::int64_t readings = 0;            // completed readings
    std::optional<double> lastReadingSeconds;
    std::int64_t idleReleaseSeconds = 0;

    void encode(platform::json::Encoder& out) const;
    static State decode(const platform::json::Decoder& in);
    friend bool operator==(const State&, const State&) = default;
  };

  // Names of the stack's apps that hold a live busy mark, oldest first.
  using BusyApps = std::function<std::vector<std::string>()>;

  // The busy apps of the stack home that the process environment names
  // (KYR_HOME, else ~/.dov), read afresh on every call; reading clears away
  // marks that no longer count.
  static BusyApps liveBusyApps();

  // Where the switch is kept between runs.
  struct SwitchFile {
    // The stored switch; nothing when there is none or it cannot be read.
    std::function<std::optional<ExtractorSwitch>()> restore;
    // Stores the switch; false when that failed (the store reports why).
    std::function<bool(const ExtractorSwitch&)> write;
  };

  struct Configuration {
    std::shared_ptr<GraphExtracting> inner;  // the back end doing the work
    Backend backend = Backend::keyword;
    std::optional<std::string> model;           // shown in the switch log line and the state
    // Answers while the switch is off; a KeywordGraphExtractionProvider over
    // the store's policy when not given.
    std::shared_ptr<GraphExtracting> keywords;
    BusyApps busyApps = liveBusyApps();
    // When present, the switch is read from it at construction and written
    // to it on every change.
    std::optional<SwitchFile> switchFile;
    std::shared_ptr<spdlog::logger> logger;
    double idleRelease = defaultIdleRelease();  // seconds
    std::chrono::nanoseconds pollInterval = std::chrono::seconds(1);
  };

  // LATTIX_EXTRACTOR_IDLE_SECONDS read as a floating-point number in the C
  // locale, the whole text consumed (no leading white space, nothing after
  // it); 300 when unset, unreadable or not finite.
  static double defaultIdleRelease();

  explicit GraphExtractorGate(Configuration configuration);
  // Stops the idle timer.
  ~GraphExtractorGate() override;
  GraphExtractorGate(const GraphExtractorGate&) = delete;
  GraphExtractorGate& operator=(const GraphExtractorGate&) = delete;

  // The back end's payload; the keyword payload while the switch is off.
  // Throws the back end's error; counters move only on success.
  GraphPayload extract(const std::vector<std::string>& texts, spdlog::logger& logger) override;
  // The back end's answer; nothing while the switch is off.
  std::optional<std::string> respond(const std::string& instructions, const std::string& input, std::int64_t maxTokens,
                                     spdlog::logger& logger) override;

  // Turns the switch on or off and returns the state afterwards. Turning it
  // off answers every waiting reading at once (keywords or nothing) and
  // releases the model now, or when the running reading ends.
  State setEnabled(bool enabled);
  State state();
  bool isEnabled() const;

 private:
  struct Waiter {
    std::optional<bool> admitted;
    std::condition_variable wake;
  };

  // Whether the caller may use the back end; when true it must leave().
  bool enter();
  void leave();
  // leave() under the lock; true when the model must be released because
  // the switch is off.
  bool leaveLocked();
  void scheduleIdleReleaseLocked();
  void runIdleTimer(std::stop_token stop);
  void releaseIfIdle(std::int64_t stamp);
  void releaseModel(const std::string& reason);
  State stateLocked(bool loaded) const;
  void recordReading(std::chrono::steady_clock::time_point start);

  const std::shared_ptr<GraphExtracting> inner_;
  const std::shared_ptr<ReleasableExtractor> releasable_;
  const Backend backend_;
  const std::optional<std::string> model_;
  const std::shared_ptr<GraphExtracting> keywords_;
  const BusyApps busyApps_;
  const std::optional<SwitchFile> switchFile_;
  const std::shared_ptr<spdlog::logger> logger_;
  const double idleRelease_;
  const std::chrono::nanoseconds pollInterval_;

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;  // the switch, a deadline or the timer's stop
  bool enabled_ = true;
  bool holding_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
  std::vector<std::string> yieldingTo_;
  std::int64_t readings_ = 0;
  std::optional<double> lastReadingSeconds_;
  std::optional<std::chrono::steady_clock::time_point> idleDeadline_;
  std::int64_t idleGeneration_ = 0;
  std::jthread idleTimer_;  // started by the first idle schedule; last member, joined first
};

}  // namespace lattix
