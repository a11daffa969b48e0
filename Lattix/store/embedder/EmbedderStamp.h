// Which vector space the node's index was built in (the embedder stamp,
// state file "embedder-<node id>"), and what that means for the embedder
// running now.
//
// EmbedderStamp: a value record with the keys "vectorSpace", "model",
// "revision" (only when present) and "stampedAt" (a date). Only the vector
// space decides whether an index matches.
//
// EmbedderStampState is the database's part of it: the running embedder as
// reconciliation saw it and the resulting IndexState (absent until
// reconciled). Not thread-safe: the database calls it on its own serial
// context.
#pragma once

#include "Lattix/logging/LattixLogger.h"
#include "Lattix/files/FilePersistence.h"
#include "platform/time/Timestamp.h"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace lattix {

struct EmbedderStamp {
  std::string vectorSpace;
  std::string model;
  std::optional<std::string> revision;
  platform::time::Timestamp stampedAt;

  friend bool operator==(const EmbedderStamp&, const EmbedderStamp&) = default;
  void encode(platform::plist::Encoder& out) const;
  static EmbedderStamp decode(const platform::plist::Decoder& in);
};

struct IndexState {
  struct Mismatch {
    std::string stamped;  // the vector space the index was built in
    friend bool operator==(const Mismatch&, const Mismatch&) = default;
  };
  struct Matches {
    friend bool operator==(const Matches&, const Matches&) = default;
  };
  struct Unstamped {
    friend bool operator==(const Unstamped&, const Unstamped&) = default;
  };
  std::variant<Mismatch, Matches, Unstamped> value;
  friend bool operator==(const IndexState&, const IndexState&) = default;
};

class EmbedderStampState {
 public:
  // Records the running embedder and derives the index state from the
  // number of indexed documents (absent: no table loaded) and the stored
  // stamp. Writes the stamp only for an empty index not stamped with this
  // vector space; logs a mismatch or a missing stamp at error.
  IndexState reconcile(const std::string& vectorSpace, const std::string& model,
                       const std::optional<std::string>& revision, std::optional<std::size_t> indexedDocuments,
                       StateFile<EmbedderStamp> stampFile, const LattixLogger& logger);

  // The text with which vector work must be refused, or nothing.
  std::optional<std::string> vectorRefusal() const;

  // Stamps an emptied index with the running embedder, or forgets the stamp
  // when none is known.
  void restampAfterClear(StateFile<EmbedderStamp> stampFile);

  const std::optional<EmbedderStamp>& runningEmbedder() const noexcept { return runningEmbedder_; }
  const std::optional<IndexState>& indexState() const noexcept { return indexState_; }

 private:
  std::optional<EmbedderStamp> runningEmbedder_;
  std::optional<IndexState> indexState_;
};

}  // namespace lattix
