// What both keyword pickers share: walking the lower-cased code points of a
// document's texts, and ranking distinct words by how often they occur,
// highest first, equal counts in ascending byte order.
//
// The walk never holds the whole text lower-cased, nor one record per code
// point: memory stays a small slice of the text plus the distinct words
// counted, and time is linear in the text's length. Pure; safe from any
// thread.
#pragma once

#include "platform/unicode/CharacterCategory.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lattix {

// How often each distinct word occurred.
using WordCounts = std::map<std::string, std::size_t, std::less<>>;

// Adds one occurrence of `word`.
void countWord(WordCounts& counts, std::string_view word);

// At most `limit` distinct words of `counts`, most frequent first.
std::vector<std::string> mostFrequentWords(const WordCounts& counts, std::size_t limit);

// Calls `visit` with every code point of the texts joined by single spaces
// and lower-cased as one text (the root locale's full case mapping), in
// order: the same code points as walking the lower-cased joined text.
void forEachLoweredCodePoint(const std::vector<std::string>& texts,
                             const std::function<void(const platform::unicode::CodePoint&)>& visit);

}  // namespace lattix
