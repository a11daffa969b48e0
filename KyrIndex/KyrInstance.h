// The one object an app of the stack needs to use the stack.
//
// join() provisions the app in the stack home, installs the server program
// from the app's bundle (when it has one), brings both services up through
// the app's supervisor and waits until both prove themselves. Then the app
// remembers its values as records in Lattix (read back until Lattix returns
// each exactly as sent, and only then are superseded records removed),
// recalls them by a question, forgets them by record, document id or group,
// and asks the chat service questions grounded in them.
//
// Every memory operation that has something to send first checks that the
// instance is joined (KyrInstanceError notJoined otherwise); one with
// nothing to send returns at once. Failed calls to Lattix become
// KyrInstanceError: notReady when Lattix cannot be reached, refused with the
// call's status otherwise; an answer that says Lattix did not accept the
// request (success false) is refused too. Lattix scopes every call to the
// app's own lane by the secret the wire presents.
//
// Threads: every member may be called from any thread, and operations run
// concurrently except that remember() calls file one batch at a time, in
// the order they were called; a batch that fails does not hold up those
// behind it. Forgetting is not queued behind filing. Each operation blocks
// its caller until it is done.
#pragma once

#include "Kyr/client/KyrAnswer.h"
#include "Kyr/client/KyrClient.h"
#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrOwner.h"
#include "Kyr/records/KyrDocument.h"
#include "Kyr/records/KyrRecord.h"
#include "Kyr/supervisor/KyrSupervisor.h"
#include "Kyr/trust/SignaturePolicy.h"
#include "KyrIndex/KyrInstanceError.h"
#include "KyrIndex/KyrRecall.h"
#include "KyrIndex/LattixWire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kyr {

// The waits of an instance; tests shorten them.
struct KyrInstanceTimings {
  std::chrono::milliseconds joinRetryPause{2500};  // after a shared service could not prove the secret
  std::chrono::milliseconds verifyPause{250};      // between looks at both services
  std::chrono::milliseconds filingTimeout{15000};  // for Lattix to return what it accepted
  std::chrono::milliseconds filingPause{200};      // between read-backs
};

class KyrInstance {
 public:
  using Seconds = std::chrono::duration<double>;
  using Timings = KyrInstanceTimings;

  struct Forgotten {
    std::vector<std::string> groups;  // the group names Lattix removed
    std::int64_t documentCount = 0;   // the documents that went with them
    friend bool operator==(const Forgotten&, const Forgotten&) = default;
  };

  // One of the app's values: anything KyrRecordable.
  class Item {
   public:
    template <class Value>
      requires requires(const Value& value) {
        Value::kind();
        value.recordID();
        value.document(std::declval<const KyrApp&>(), std::declval<platform::time::Timestamp>());
      }
    Item(Value value)
        : document_([value](const KyrApp& app, platform::time::Timestamp now) { return value.document(app, now); }),
          documentID_([value](const KyrApp& app) { return KyrRecord::documentID(app, Value::kind(), value.recordID()); }) {}

    // The value's validated document; throws KyrRecordError or the payload's
    // encoding error.
    KyrDocument document(const KyrApp& app, platform::time::Timestamp now) const { return document_(app, now); }
    // "<app>/<kind>/<record id>".
    std::string documentID(const KyrApp& app) const { return documentID_(app); }

   private:
    std::function<KyrDocument(const KyrApp&, platform::time::Timestamp)> document_;
    std::function<std::string(const KyrApp&)> documentID_;
  };

  // The app given directly; an absent display name is the app name with its
  // first letter upper-cased. Reads the stack's config.json (for the client)
  // and nothing else; provisions nothing and starts nothing.
  KyrInstance(KyrApp app, std::optional<std::string> displayName, std::optional<std::string> bundleIdentifier,
              std::optional<KyrOwner> owner, KyrHome home, std::optional<std::filesystem::path> bundle,
              std::optional<std::string> appVersion, SignaturePolicy policy, KyrSupervisor::Hold hold);

  // The app of a KyrAppDescriptor type, with its display name and bundle
  // identifier.
  template <class Descriptor>
    requires requires { Descriptor::app(); }
  KyrInstance(Descriptor, std::optional<KyrOwner> owner, KyrHome home, std::optional<std::filesystem::path> bundle,
              std::optional<std::string> appVersion, SignaturePolicy policy, KyrSupervisor::Hold hold)
      : KyrInstance(Descriptor::app(), Descriptor::displayName(), Descriptor::bundleIdentifier(), std::move(owner),
                    std::move(home), std::move(bundle), std::move(appVersion), std::move(policy), hold) {}

  // Over a supervisor and wire the caller made (the public forms make them
  // as an app needs them).
  KyrInstance(KyrApp app, std::optional<std::string> displayName, std::optional<std::string> bundleIdentifier,
              std::optional<KyrOwner> owner, KyrHome home, std::optional<std::filesystem::path> bundle,
              std::optional<std::string> appVersion, std::shared_ptr<KyrSupervisor> supervisor,
              std::shared_ptr<const LattixWire> wire, Timings timings = {});

  KyrInstance(const KyrInstance&) = delete;
  KyrInstance& operator=(const KyrInstance&) = delete;

  const KyrApp& app() const noexcept { return app_; }
  const std::string& displayName() const noexcept { return displayName_; }
  const std::optional<std::string>& bundleIdentifier() const noexcept { return bundleIdentifier_; }
  const KyrHome& home() const noexcept { return home_; }
  const std::optional<KyrOwner>& requestedOwner() const noexcept { return requestedOwner_; }
  KyrSupervisor& supervisor() const noexcept { return *supervisor_; }
  const KyrClient& client() const noexcept { return client_; }
  bool isJoined() const noexcept { return joined_.load(); }

  // The owner under which the app files and searches, worked out anew: the
  // requested owner, else the owner of the app's lane, else "kyr-local" for
  // the stack's own and shared apps, else "local-<app>".
  KyrOwner owner() const;

  // Provisions, installs (with a bundle), ensures both services (retrying
  // twice, 2.5 s apart, when a shared service cannot prove the app's
  // secret) and waits until both are verified. `timeout` bounds each
  // service start and, separately, the wait. Throws the supervisor's errors,
  // or notReady naming the last phase when the wait runs out; the instance
  // stays as it was then.
  void join(Seconds timeout);
  // The supervisor's status stream for one observer.
  std::shared_ptr<KyrSupervisor::StatusStream> status();
  // Releases the app's hold, stops services nobody else needs; not joined.
  void leave();
  // At process exit: the supervisor's synchronous shutdown.
  void shutdownSync();

  // Puts the question to Quib for the current owner; needs no join. The
  // stream carries the answer's events or its failure.
  std::shared_ptr<KyrAnswer::EventStream> ask(const std::string& question, const KyrAnswer::Options& options);

  // --- Remembering and forgetting ----------------------------------------
  // Files the values and returns how many items Lattix indexed; 0 at once
  // for none.
  std::int64_t remember(const std::vector<Item>& values);
  void forget(const std::vector<Item>& values);
  void forget(const std::vector<std::string>& documentIDs);
  Forgotten forgetGroups(const std::vector<std::string>& groups);
  // The app's "memory" and "resonance" groups of the current owner.
  Forgotten forgetMemory();

  // --- Recall --------------------------------------------------------------
  // The hits of one search, best first: of the app's named groups, or of
  // every document of the owner without a group list.
  KyrRecall search(const std::string& question, const std::optional<std::vector<std::string>>& groups,
                   std::int64_t topK);
  // Hits whose record is of one of `kinds` (at most topK); without kinds,
  // the search as it is.
  KyrRecall recall(const std::string& question, const std::optional<std::vector<std::string>>& groups,
                   const std::optional<std::vector<KyrRecord::Kind>>& kinds, std::int64_t topK);
  // The app's own values of type Value among the hits (at most topK); throws
  // platform::json::DecodeError when a record of the app and of Value's kind
  // does not read as a Value.
  template <class Value>
  std::vector<KyrRecall::Match<Value>> recall(const std::string& question,
                                              const std::optional<std::vector<std::string>>& groups,
                                              std::int64_t topK) {
    std::vector<KyrRecall::Match<Value>> matches;
    for (KyrRecall::Hit& hit : search(question, groups, overFetched(topK)).hits) {
      if (static_cast<std::int64_t>(matches.size()) >= topK) break;
      if (!hit.record || hit.record->app != app_) continue;
      std::optional<Value> value = hit.record->template value<Value>();
      if (!value) continue;
      matches.push_back({std::move(*value), std::move(hit)});
    }
    return matches;
  }

 private:
  // Queues filing in call order: a ticket per call, served one at a time.
  class FilingQueue {
   public:
    std::uint64_t take();
    void waitForTurn(std::uint64_t ticket);
    void done();

   private:
    std::mutex lock_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
  };

  static std::int64_t overFetched(std::int64_t topK);
  void requireJoined() const;
  std::int64_t file(const std::vector<Item>& values);
  void awaitFiling(const std::map<std::string, std::string>& expected, const KyrOwner& owner);
  void remove(const std::vector<std::string>& documentIDs);
  lattix::v1::LattixRemoveGroupsResponse removeGroups(const std::vector<std::string>& groupIDs);

  const KyrApp app_;
  const std::string displayName_;
  const std::optional<std::string> bundleIdentifier_;
  const KyrHome home_;
  const std::optional<KyrOwner> requestedOwner_;
  const std::shared_ptr<KyrSupervisor> supervisor_;
  const KyrClient client_;
  const std::optional<std::filesystem::path> bundle_;
  const std::optional<std::string> appVersion_;
  const std::shared_ptr<const LattixWire> wire_;
  const KyrAnswer::Session session_;
  const Timings timings_;
  std::atomic<bool> joined_{false};
  FilingQueue filing_;
};

}  // namespace kyr
