// The recap ledger's entries and their text forms: the ledger document's
// id, one line per entry as stored ("[<ISO 8601 time>] <text on one
// line>"), the tolerant reading of stored texts, the merge of two entry
// lists, and the fallback recap made from a conversation summary when no
// model recap is at hand. Pure functions, safe from any thread.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "platform/time/Timestamp.h"

#include <optional>
#include <string>
#include <vector>

namespace quib {

// One remembered stretch of a conversation.
struct RecapEntry {
  platform::time::Timestamp at;
  std::string text;

  friend bool operator==(const RecapEntry&, const RecapEntry&) = default;
};

// At most this many entries are kept per conversation partner.
inline constexpr std::size_t kRecapEntriesKept = 12;

// `first` then `second`, newest first (equal times keep their order), each
// entry once by its whole second and text. Not capped.
std::vector<RecapEntry> mergeRecaps(const std::vector<RecapEntry>& first, const std::vector<RecapEntry>& second);

// The ledger document's id for the lower-cased owner id: with an app
// "<app>/memory/recap-<owner>", or "recap-<owner>" when that is no valid
// record id; without one "chat-recap-<owner>".
std::string recapDocumentId(const std::string& lowerCasedOwnerId, const std::optional<kyr::KyrApp>& app);

// One text per entry, in the given order: "[<time>] <text>", the text's
// lines trimmed and joined by single spaces.
std::vector<std::string> encodeLedger(const std::vector<RecapEntry>& entries);

// The entries of stored texts, newest first. A line starting with a dated
// "[...]" starts an entry; any other line continues the last one (and is
// dropped before the first); entries without text are dropped.
std::vector<RecapEntry> parseLedger(const std::vector<std::string>& texts);

// The summary without a bold title line and without "**", its lines joined
// by spaces, cut to 400 characters (the last one "…").
std::string recapFallback(const std::string& summary);

// The pieces of `text` between line breaks, each trimmed of horizontal
// white space, empty ones dropped.
std::vector<std::string> trimmedLines(const std::string& text);

}  // namespace quib
