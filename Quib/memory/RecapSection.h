// The "EARLIER IN THIS CONVERSATION" block that a chat turn puts into the
// model's context from the partner's recap entries: a header, an
// instruction not to recite them, one line per entry newest first with its
// age ("- (3 hours ago) <text>"), and a closing line. Entry lines share a
// budget of 4 bytes of UTF-8 per token (QUIB_RECAP_MAX_TOKENS, default
// 600); lines that do not fit are left out, and a first line longer than
// the whole budget is shortened with "…". Pure functions, safe from any
// thread.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Quib/memory/RecapLedgerText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quib {

// The block, or nothing without entries or with a budget below 1.
std::optional<std::string> recapSection(const std::vector<RecapEntry>& entries, platform::time::Timestamp now,
                                        std::int64_t maxTokens);

// How long ago `at` was, in words: "just now", "a minute ago", "<m>
// minutes ago", "an hour ago", "<h> hours ago", "yesterday", "<d> days ago".
std::string recapAge(platform::time::Timestamp at, platform::time::Timestamp now);

// `text` cut to whole characters within `bytes` − 3 bytes, then "…".
std::string truncated(const std::string& text, std::int64_t bytes);

// QUIB_RECAP_MAX_TOKENS as a plain decimal integer with an optional sign;
// 600 when missing or malformed.
std::int64_t recapMaxTokens(const kyr::KyrHome::Environment& environment);

}  // namespace quib
