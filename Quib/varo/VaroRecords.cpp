#include "Quib/varo/VaroRecords.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"
#include "Quib/varo/CreditText.h"

#include <algorithm>
#include <set>

namespace quib::Varo {

using platform::json::Decoder;
using platform::json::Encoder;

void TextSpan::encode(Encoder& out) const { out.object().field("lower", lower).field("upper", upper); }

TextSpan TextSpan::decode(const Decoder& in) {
  auto object = in.object();
  TextSpan span;
  span.lower = object.required<std::int64_t>("lower");
  span.upper = object.required<std::int64_t>("upper");
  return span;
}

void TokenLedger::Line::encode(Encoder& out) const {
  out.object()
      .field("model", model)
      .field("prompt_tokens", promptTokens)
      .field("completion_tokens", completionTokens)
      .field("credits", credits);
}

TokenLedger::Line TokenLedger::Line::decode(const Decoder& in) {
  auto object = in.object();
  Line line;
  line.model = object.required<std::string>("model");
  line.promptTokens = object.required<std::int64_t>("prompt_tokens");
  line.completionTokens = object.required<std::int64_t>("completion_tokens");
  line.credits = object.required<double>("credits");
  return line;
}

void TokenLedger::encode(Encoder& out) const { out.object().field("lines", lines); }

TokenLedger TokenLedger::decode(const Decoder& in) {
  return TokenLedger{in.object().required<std::vector<Line>>("lines")};
}

std::string Owner::key() const { return lattixId + "|" + ownerId.value_or(""); }

void Owner::encode(Encoder& out) const {
  out.object()
      .field("lattix_id", lattixId)
      .field("owner_id", ownerId)
      .field("document_ids", documentIds)
      .field("influence", influence)
      .field("royalty", royalty)
      .field("spans", spans)
      .field("document_spans", documentSpans)
      .field("earning", earning);
}

Owner Owner::decode(const Decoder& in) {
  auto object = in.object();
  Owner owner;
  owner.lattixId = object.required<std::string>("lattix_id");
  owner.ownerId = object.optional<std::string>("owner_id");
  owner.documentIds = object.required<std::vector<std::string>>("document_ids");
  owner.influence = object.required<std::map<std::string, double>>("influence");
  owner.royalty = object.required<double>("royalty");
  owner.spans = object.required<std::vector<TextSpan>>("spans");
  owner.documentSpans = object.optional<std::map<std::string, std::vector<TextSpan>>>("document_spans");
  owner.earning = object.required<double>("earning");
  return owner;
}

void Contribution::encode(Encoder& out) const {
  out.object()
      .field("owners", owners)
      .field("total_payout", totalPayout)
      .field("service_charge", serviceCharge)
      .field("total_cost", totalCost)
      .field("ledger", ledger)
      .field("spender_id", spenderId);
}

Contribution Contribution::decode(const Decoder& in) {
  auto object = in.object();
  Contribution contribution;
  // The owners are a set: a second owner with the key of an earlier one is
  // the same member.
  std::set<std::string> keys;
  for (auto& owner : object.required<std::vector<Owner>>("owners")) {
    if (keys.insert(owner.key()).second) contribution.owners.push_back(std::move(owner));
  }
  contribution.totalPayout = object.required<double>("total_payout");
  contribution.serviceCharge = object.required<double>("service_charge");
  contribution.totalCost = object.required<double>("total_cost");
  contribution.ledger = object.optional<TokenLedger>("ledger");
  contribution.spenderId = object.optional<std::string>("spender_id");
  return contribution;
}

std::string Contribution::ownersDebugDescription() const {
  std::vector<const Owner*> ordered;
  for (const auto& owner : owners) ordered.push_back(&owner);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Owner* a, const Owner* b) { return a->royalty > b->royalty; });
  std::string text = "Royalty Distribution:\n";
  for (const auto* owner : ordered) {
    text += "  - " + owner->displayId() + ": " + fixed(owner->royalty * 100.0, 2) + "%";
    if (owner->earning > 0) text += "  (" + creditText(owner->earning) + ")";
    text += "\n";
  }
  return text;
}

}  // namespace quib::Varo
