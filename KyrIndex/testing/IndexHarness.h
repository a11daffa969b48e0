// What the index instance's tests share: an app value type that files as
// records, and an instance of the app nalo joined to a stack of stand-in
// service programs in a temporary home, speaking to a scripted Lattix.
//
// One harness per test, on the test's thread.
#pragma once

#include "Kyr/records/KyrRecordable.h"
#include "Kyr/testing/ServiceStack.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "KyrIndex/KyrInstance.h"
#include "KyrIndex/testing/ScriptedLattixWire.h"

#include <memory>
#include <optional>
#include <string>

namespace kyr::testing {

// A travel note: kind "note", group "travel"; it may replace an earlier note.
struct TripNote : KyrRecordable<TripNote> {
  std::string id;
  std::string body;
  std::optional<std::string> replaces;

  TripNote(std::string id, std::string body, std::optional<std::string> replaces = std::nullopt)
      : id(std::move(id)), body(std::move(body)), replaces(std::move(replaces)) {}

  static const KyrRecord::Kind& kind() { return KyrRecord::Kind::note(); }
  static KyrRecord::Group staticGroup() { return {"travel", "Travel"}; }
  std::string recordID() const { return id; }
  std::string title() const { return "Note " + id; }
  std::string text() const { return body; }
  std::optional<std::string> supersedes() const { return replaces; }

  void encode(platform::json::Encoder& out) const;
  static TripNote decode(const platform::json::Decoder& in);
  friend bool operator==(const TripNote& a, const TripNote& b) { return a.id == b.id && a.body == b.body; }
};

class IndexHarness {
 public:
  IndexHarness();

  // An instance of nalo over the stand-in stack and `wire` (the scripted
  // one unless given), not yet joined.
  std::unique_ptr<KyrInstance> instance(std::optional<KyrOwner> owner = std::nullopt,
                                        std::shared_ptr<const LattixWire> wire = nullptr);
  // The same, joined.
  std::unique_ptr<KyrInstance> joined(std::optional<KyrOwner> owner = std::nullopt,
                                      std::shared_ptr<const LattixWire> wire = nullptr);

  TemporaryDirectory directory;
  KyrHome home{directory / "home"};
  ServiceGuard guard{home};
  std::shared_ptr<ScriptedLattixWire> lattix = std::make_shared<ScriptedLattixWire>();
  // Short waits for a pretend Lattix; a real one may take the full filing
  // time-out under load.
  KyrInstance::Timings timings{.joinRetryPause = std::chrono::milliseconds(50),
                               .verifyPause = std::chrono::milliseconds(20),
                               .filingTimeout = std::chrono::milliseconds(300),
                               .filingPause = std::chrono::milliseconds(20)};
};

}  // namespace kyr::testing
