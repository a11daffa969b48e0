// The personalities a chat turn can speak in: GET /v1/personalities lists
// them for any authenticated caller; PUT /v1/admin/personalities replaces
// the whole list (the administrator alone reaches it).
//
// Both answer {"personalities": [...]} with the list in force. A
// replacement must hold at least one personality (else 400 "Provide at
// least one personality.") with non-empty ids that differ as Unicode text,
// canonically equivalent spellings counting as the same (else 400
// "Personality ids must be unique and non-empty."); it is stored whole, in
// the order sent.
//
// The store must outlive the routes; the store guards its own list.
#pragma once

#include "Quib/routes/StagedRoutes.h"
#include "Quib/turns/Personalities.h"
#include "platform/json/CodecFwd.h"

#include <memory>
#include <vector>

namespace quib {

struct PersonalitiesResponse {
  std::vector<Personality> personalities;

  void encode(platform::json::Encoder& out) const;
  static PersonalitiesResponse decode(const platform::json::Decoder& in);
};

void registerPersonalitiesRoute(StagedRoutes& routes, std::shared_ptr<PersonalityStore> store);
void registerAdminPersonalitiesRoute(StagedRoutes& routes, std::shared_ptr<PersonalityStore> store);

}  // namespace quib
