// Sentences of UTF-8 text, at the boundaries of Unicode's text segmentation
// rules (served by ICU).
//
// Pure function, safe to call from any thread.
#pragma once

#include <string_view>
#include <vector>

namespace platform::unicode {

// The text's sentences in order, as views into `text`; together they cover
// the text exactly (the white space after a sentence belongs to it).
std::vector<std::string_view> sentences(std::string_view text);

}  // namespace platform::unicode
