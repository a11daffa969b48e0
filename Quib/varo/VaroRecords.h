// The royalty records that travel in the chat service's answers: the split
// of one turn's price among the owners of the documents it drew on
// (Varo::Contribution), each owner's share with the spans of the answer
// text it is credited for (Varo::Owner, Varo::TextSpan), and the token
// ledger of the model calls the turn made (Varo::TokenLedger). Amounts are
// credits; span offsets count user-perceived characters of the visible
// answer.
//
// JSON keys are written in the order below, absent optionals left out; on
// reading every other key is required and unknown keys are ignored. Plain
// values, free to copy between threads.
#pragma once

#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quib::Varo {

// "lower", "upper": a span of the answer text.
struct TextSpan {
  std::int64_t lower = 0;
  std::int64_t upper = 0;

  void encode(platform::json::Encoder& out) const;
  static TextSpan decode(const platform::json::Decoder& in);
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// "lines": each "model", "prompt_tokens", "completion_tokens", "credits".
struct TokenLedger {
  struct Line {
    std::string model;
    std::int64_t promptTokens = 0;
    std::int64_t completionTokens = 0;
    double credits = 0;

    void encode(platform::json::Encoder& out) const;
    static Line decode(const platform::json::Decoder& in);
    friend bool operator==(const Line&, const Line&) = default;
  };
  std::vector<Line> lines;

  // Appends the call priced by the model catalogue (ModelCatalog.h).
  void record(const std::string& model, std::int64_t promptTokens, std::int64_t completionTokens);
  // All prompt and completion tokens of the ledger.
  std::int64_t totalTokens() const;

  void encode(platform::json::Encoder& out) const;
  static TokenLedger decode(const platform::json::Decoder& in);
  friend bool operator==(const TokenLedger&, const TokenLedger&) = default;
};

// "lattix_id", "owner_id" (optional), "document_ids", "influence",
// "royalty", "spans", "document_spans" (optional), "earning". An owner is
// identified by its node and owner id (`key`); a contribution holds one
// owner per key.
struct Owner {
  std::string lattixId;
  std::optional<std::string> ownerId;
  std::vector<std::string> documentIds;
  std::map<std::string, double> influence;
  double royalty = 0;
  std::vector<TextSpan> spans;
  std::optional<std::map<std::string, std::vector<TextSpan>>> documentSpans;
  double earning = 0;

  // "<lattix id>|<owner id or empty>", as in "node-7|alice".
  std::string key() const;
  // The owner id, or the node id for an owner without one.
  const std::string& displayId() const { return ownerId ? *ownerId : lattixId; }

  void encode(platform::json::Encoder& out) const;
  static Owner decode(const platform::json::Decoder& in);
  friend bool operator==(const Owner&, const Owner&) = default;
};

// "owners" (an array in no defined order), "total_payout",
// "service_charge", "total_cost", "ledger" (optional), "spender_id"
// (optional). Unpriced, as the royalty split makes it: totals and earnings
// 0, no ledger, no spender.
struct Contribution {
  std::vector<Owner> owners;
  double totalPayout = 0;
  double serviceCharge = 0;
  double totalCost = 0;
  std::optional<TokenLedger> ledger;
  std::optional<std::string> spenderId;

  // The owners as log text: "Royalty Distribution:" and one line per owner,
  // highest royalty first ("  - alice: 60.00%  (0.0125cr)").
  std::string ownersDebugDescription() const;

  void encode(platform::json::Encoder& out) const;
  static Contribution decode(const platform::json::Decoder& in);
  friend bool operator==(const Contribution&, const Contribution&) = default;
};

}  // namespace quib::Varo
