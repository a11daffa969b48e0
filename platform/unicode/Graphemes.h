// User-perceived characters (extended grapheme clusters) of UTF-8 text.
//
// Terminal reports and text comparisons count characters the way a reader
// sees them: "é" written as e + combining acute is one character, a flag or
// a family emoji is one character. These functions split UTF-8 text at the
// cluster boundaries of Unicode's text segmentation rules (served by ICU).
// Ill-formed UTF-8 is not rejected: each ill-formed byte sequence counts as
// one character and is kept as it is.
//
// All functions are pure and safe to call from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::unicode {

// Calls `visit` with each of the text's clusters in order, as views into
// `text`, until it returns false. Memory stays small whatever the text's
// length.
void forEachGrapheme(std::string_view text, const std::function<bool(std::string_view)>& visit);

// The text's clusters in order, as views into `text`.
std::vector<std::string_view> graphemes(std::string_view text);

// The number of clusters in `text`.
std::size_t graphemeCount(std::string_view text);

// The first `count` clusters of `text` (all of it when it has fewer).
std::string_view firstGraphemes(std::string_view text, std::size_t count);

// `text` made exactly `width` clusters wide: cut to its first `width`
// clusters, or followed by spaces up to `width`.
std::string fitToWidth(std::string_view text, std::size_t width);

}  // namespace platform::unicode
