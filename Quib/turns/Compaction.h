// Compaction: condenses a turn's conversation history and retrieved
// partitions into the briefing that the system prompt carries. Sources of
// at most 6000 characters in all go verbatim, sorted into the user's
// documents, the assistant's own tool actions (Yelvi client only) and the
// perspectives of others (inside <external>); longer ones are briefed by a
// model under a fixed instruction. Either way each partition carries its
// bracket tag "[n]", numbered in retrieval order, and the result maps each
// number to its partition's document id. A model-written briefing also
// yields the documents it cites (by file name), for answer attribution.
//
// Runs in the caller's thread; its only wait is the model call, whose
// error is rethrown unchanged. Stores nothing. Debug lines carry sizes,
// never the texts.
#pragma once

#include "Quib/core/QuibCore.h"
#include "Quib/providers/ModelProvider.h"
#include "Quib/turns/PromptBuilders.h"
#include "Quib/varo/ContentWords.h"

#include <map>
#include <string>
#include <vector>

namespace quib {

struct CompactResult {
  std::string briefing;
  // Bracket number → document id of the partition that bears it.
  std::map<std::int64_t, std::string> sourceIndex;
  // True when the sources went verbatim and no model was asked.
  bool isVerbatim = false;
  // The documents a model-written briefing cites; none when verbatim.
  std::vector<Varo::CompactCitation> citations;
};

// The largest total of partition text (user-perceived characters) that
// goes verbatim.
inline constexpr std::size_t kVerbatimLimit = 6000;

CompactResult compact(const QuibCore& core, const std::vector<HistoryEntry>& messages,
                      const std::vector<Partition>& partitions, const ModelProvider& modelProvider,
                      const QuibRequest& request, bool yelviClient, LLMProvider provider);

// A point in time as the briefing shows it: medium date, short time, in
// the process's time zone ("Mar 1, 2025 at 9:30 AM").
std::string briefingDate(platform::time::Timestamp time);

}  // namespace quib
