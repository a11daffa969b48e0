// Cleans text taken from documents or model output into plain prose lines:
// page footers ("Page 3 of 9"), the words Confidential and Draft, runs of
// spaces and tabs, and every character that is neither a word character
// nor white space are removed; lines of fewer than five words are dropped.
// Pure; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace quib::Sanitize {

// The cleaned lines of `text` (split at line breaks) that still hold at
// least five space-separated parts, in order.
std::vector<std::string> sanitizePDFContent(const std::string& text);

}  // namespace quib::Sanitize
