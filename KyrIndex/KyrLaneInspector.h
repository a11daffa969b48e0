// A diagnostic view of what Lattix holds for one owner: the owner's groups
// with their document counts, and a sample of the owner's documents, each
// checked for being a well-formed stack record filed under its own document
// id. It asks Lattix two questions (the library listing, then a bounded
// corpus export) and changes nothing.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrOwner.h"
#include "Kyr/records/KyrRecord.h"
#include "KyrIndex/LattixWire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyr {

struct KyrLaneInspection {
  struct Group {
    std::string id;
    std::string label;
    std::int64_t documents = 0;
    friend bool operator==(const Group&, const Group&) = default;
  };
  struct Sample {
    std::string documentID;
    bool isRecord = false;
    std::optional<KyrApp> recordApp;
    std::optional<std::string> kind;
    // The document id is the record's own "<app>/<kind>/<id>".
    bool idMatches = false;
    friend bool operator==(const Sample&, const Sample&) = default;
  };

  KyrOwner owner;
  std::vector<Group> groups;    // the owner's (or unowned) groups, by id
  std::vector<Sample> sample;   // in the order Lattix exported them
  bool sampledAll = false;      // the export reported no further documents
  friend bool operator==(const KyrLaneInspection&, const KyrLaneInspection&) = default;
};

namespace KyrLaneInspector {

// Inspects over a wire for `app`'s identity on `home`. Throws what the wire
// throws; no partial inspection is returned.
KyrLaneInspection inspect(const KyrApp& app, const KyrOwner& owner, const KyrHome& home, std::int64_t sampleSize);
// The same over the given wire. A sample size below 1 asks for 1 document,
// one above the request's 32-bit limit for that limit.
KyrLaneInspection inspect(const KyrOwner& owner, const LattixWire& wire, std::int64_t sampleSize);

}  // namespace KyrLaneInspector

}  // namespace kyr
