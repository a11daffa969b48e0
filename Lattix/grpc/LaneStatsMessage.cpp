#include "Lattix/grpc/LaneStatsMessage.h"

namespace lattix {

v1::LattixLaneStats laneStatsMessage(const LaneStats& stats) {
  v1::LattixLaneStats message;
  message.set_lane(stats.lane.rawValue());
  message.set_documents(stats.documents);
  message.set_groups(stats.groups);
  message.set_owners(stats.owners);
  message.set_entities(stats.entities);
  message.set_relationships(stats.relationships);
  return message;
}

}  // namespace lattix
