// The records in which the stack's app client hands the services' answers
// to apps: Lattix's statistics (KyrStats), one Lattix node registered with
// Quib (KyrLattixNode), and the state of one catalogue model on this
// machine (KyrModelState). Read and written with the home's JSON coders
// under the keys the services use; keys they do not know are ignored.
// Plain values.
#pragma once

#include "Kyr/home/KyrModels.h"
#include "Kyr/records/LaneID.h"
#include "platform/json/CodecFwd.h"
#include "platform/time/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyr {

struct KyrStats {
  // The counts of one lane.
  struct LaneStats {
    LaneID lane = LaneID::unscoped();
    std::int64_t documents = 0;
    std::int64_t groups = 0;
    std::int64_t owners = 0;
    std::int64_t entities = 0;
    std::int64_t relationships = 0;

    void encode(platform::json::Encoder& out) const;
    static LaneStats decode(const platform::json::Decoder& in);
    friend bool operator==(const LaneStats&, const LaneStats&) = default;
  };

  // A graph entity mentioned often.
  struct TopEntity {
    std::string id;
    std::string name;
    std::string kind;
    std::int64_t mentionCount = 0;  // "mention_count"

    void encode(platform::json::Encoder& out) const;
    static TopEntity decode(const platform::json::Decoder& in);
    friend bool operator==(const TopEntity&, const TopEntity&) = default;
  };

  LaneID lane = LaneID::unscoped();
  std::int64_t documents = 0;
  std::int64_t groups = 0;
  std::int64_t owners = 0;
  std::int64_t entities = 0;
  std::int64_t relationships = 0;
  std::vector<TopEntity> topEntities;  // "top_entities"
  std::optional<std::vector<LaneStats>> lanes = std::nullopt;

  // The unscoped lane, every count 0, no entities, no lanes.
  static const KyrStats& empty();

  void encode(platform::json::Encoder& out) const;
  static KyrStats decode(const platform::json::Decoder& in);
  friend bool operator==(const KyrStats&, const KyrStats&) = default;
};

// One Lattix node as Quib lists it.
struct KyrLattixNode {
  std::string lattixId;  // "lattix_id"
  std::string host;
  std::int64_t grpcPort = 0;           // "grpc_port"
  std::int64_t httpPort = 0;           // "http_port"
  platform::time::Timestamp lastSeen;  // "last_seen"
  bool isActive = false;               // "is_active"
  bool acceptingStorage = false;       // "accepting_storage"
  std::optional<std::string> app = std::nullopt;

  void encode(platform::json::Encoder& out) const;
  static KyrLattixNode decode(const platform::json::Decoder& in);
  friend bool operator==(const KyrLattixNode&, const KyrLattixNode&) = default;
};

// Where one catalogue model stands on this machine, as Quib reports it.
struct KyrModelState {
  struct Disk {
    enum class Kind { downloading, failed, unknown, absent, installed };
    Kind kind = Kind::absent;
    std::optional<double> progress = std::nullopt;   // of downloading
    std::optional<std::string> text = std::nullopt;  // failed's reason, unknown's word
    friend bool operator==(const Disk&, const Disk&) = default;
  };

  std::string id;
  Disk disk;
  std::optional<KyrModels::Entry> entry = std::nullopt;

  bool isInstalled() const noexcept { return disk.kind == Disk::Kind::installed; }
  friend bool operator==(const KyrModelState&, const KyrModelState&) = default;
};

}  // namespace kyr
