#include "Quib/turns/Compaction.h"

#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/Graphemes.h"

#include <array>
#include <cctype>
#include <ctime>

namespace quib {
namespace {

constexpr std::int64_t kBriefingTokens = 600;

const std::string kMainInstruction =
    "You are preparing a briefing for an AI named Quib who is about to respond to a user. Your output is injected "
    "directly into Quib's system prompt so she can respond naturally and specifically.\n\n"
    "The input contains conversation history and retrieved sources. Produce exactly these two labeled sections:\n\n"
    "### Conversation History\n"
    "Summarize what has been discussed so far. Preserve names, dates, and decisions. Note recency where timestamps "
    "are available. Write \"None.\" when there is nothing.\n\n"
    "### Retrieved Memory, Documents, & Perspectives\n"
    "For each source, preserve the actual substance — the real facts, decisions, feelings, or ideas in the text, not "
    "a meta-description of what it's about. Cite each source by its quoted title. ALWAYS keep the source's bracket "
    "tag (e.g. [1]) immediately adjacent to its content in your output — the tags are machine-read downstream and "
    "must survive verbatim. Use these sub-headings, in this order:\n"
    "**Memory:** summaries of past conversations, referred to in second person. Write \"None.\" when there is "
    "nothing.\n"
    "**Documents:** the user's own notes and files, referred to in second person. Write \"None.\" when there is "
    "nothing.\n"
    "**Perspectives From Others:** wrap the whole content in <external> and </external>. Frame each entry as an "
    "unnamed third-party voice. Never attribute a name, identity, or group. Never use the word \"network\". Write "
    "\"<external>None.</external>\" when there is nothing.\n";

const std::string kToolActionsInstruction =
    "\n**Yelvi's Past Actions:** Sources from \"YELVI'S PAST TOOL ACTIONS\". These are the assistant's own earlier "
    "tool runs — background about how similar requests were handled, NOT the user's prose and NOT the subject of the "
    "reply. Summarize only what helps the current request.";

const std::string kRules =
    "\n\nRules:\n- Never attribute an outside insight to the user as their own thought.\n- Never use the word "
    "\"network\" anywhere in your output.\n- Preserve specifics — names, numbers, decisions. Vague topic labels are "
    "not useful.\n- Do not mention months, dates, or times for Memory, Resonance, or Document entries.\n- For "
    "Perspectives From Others, use the date provided to give temporal context (\"someone recently said...\", "
    "\"someone today mentioned...\").\n- No preamble, conclusion, or commentary outside the two sections.";

// The last path component of a URL, without its extension.
std::string titleOf(const std::string& url) {
  std::string path = url;
  if (auto scheme = path.find("://"); scheme != std::string::npos) {
    auto slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (auto slash = path.rfind('/'); slash != std::string::npos && path.size() > 1) path = path.substr(slash + 1);
  if (auto dot = path.rfind('.'); dot != std::string::npos && dot > 0) path.resize(dot);
  return path;
}

std::string capitalised(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::string joined(const std::vector<std::string>& entries, const std::string& separator) {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? separator : "") + entries[i];
  return text;
}

std::string orNone(const std::vector<std::string>& group) { return group.empty() ? "None." : joined(group, "\n\n"); }

}  // namespace

std::string briefingDate(platform::time::Timestamp time) {
  static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char text[64];
  std::snprintf(text, sizeof text, "%s %d, %d at %d:%02d %s", months[static_cast<std::size_t>(local.tm_mon)],
                local.tm_mday, local.tm_year + 1900, hour, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
  return text;
}

CompactResult compact(const QuibCore& core, const std::vector<HistoryEntry>& messages,
                      const std::vector<Partition>& partitions, const ModelProvider& modelProvider,
                      const QuibRequest& request, bool yelviClient, LLMProvider provider) {
  std::vector<std::string> historyLines;
  for (const auto& message : messages) {
    std::string line = message.role.empty() ? "Unknown" : capitalised(message.role);
    if (message.timestamp) line += " [" + briefingDate(*message.timestamp) + "]";
    historyLines.push_back(line + ": " + message.content);
  }

  const std::string owner = platform::unicode::lowercased(request.ownerId);
  CompactResult result;
  std::vector<std::string> documents, toolActions, perspectives;
  std::size_t total = 0;
  std::int64_t number = 0;
  for (const auto& partition : partitions) {
    ++number;
    result.sourceIndex[number] = partition.documentId;
    total += platform::unicode::graphemeCount(partition.text);
    const std::string head = "[" + std::to_string(number) + "] \"" + titleOf(partition.url) + "\"";
    if (partition.ownerId != owner) {
      std::string dateTag;
      if (auto document = core.document(partition.documentId)) dateTag = " [" + briefingDate(document->createdAt) + "]";
      perspectives.push_back(head + dateTag + "\n" + partition.text);
    } else if (yelviClient && partition.documentId.starts_with("yelvi-tool-")) {
      toolActions.push_back(head + "\n" + partition.text);
    } else {
      documents.push_back(head + "\n" + partition.text);
    }
  }

  if (total <= kVerbatimLimit) {
    core.logger().debug("Verbatim context (" + std::to_string(total) + " chars ≤ 6000)", request.requestID);
    std::string briefing = "**Memory:**\nNone.\n\n**Documents:**\n" + orNone(documents) + "\n";
    if (!toolActions.empty()) {
      briefing += "\n**Yelvi's Past Actions (the assistant's own tool log — background, not user prose):**\n" +
                  joined(toolActions, "\n\n");
    }
    briefing += "\n**Perspectives From Others:**\n<external>\n" + orNone(perspectives) + "\n</external>";
    result.briefing = std::move(briefing);
    result.isVerbatim = true;
    return result;
  }

  std::string content = messages.empty() ? std::string() : "**Message History:**\n" + joined(historyLines, "\n");
  content += "\n\n**THE USER'S MEMORY (auto-generated conversation summaries):**\nNone.\n\n**THE USER'S DOCUMENTS "
             "(personal notes and files):**\n" +
             orNone(documents);
  if (!toolActions.empty()) {
    content += "\n\n**YELVI'S PAST TOOL ACTIONS (the assistant's own action log, not user prose):**\n" +
               joined(toolActions, "\n\n");
  }
  content += "\n\n**PERSPECTIVES FROM OTHERS (NOT user owned):**\n" + orNone(perspectives);
  const std::string instruction = kMainInstruction + (toolActions.empty() ? "" : kToolActionsInstruction) + kRules;

  auto answer = modelProvider.run(content, instruction, kBriefingTokens, std::nullopt, std::nullopt, provider, false,
                                  core.logger().base());
  result.briefing = answer.content.value_or("");
  result.citations =
      Varo::extractCitations(result.briefing, partitions, platform::unicode::lowercased(request.ownerId));
  core.logger().debug("Content size: " + std::to_string(platform::unicode::graphemeCount(content)) +
                          ", Output size: " + std::to_string(platform::unicode::graphemeCount(result.briefing)),
                      request.requestID);
  return result;
}

}  // namespace quib
