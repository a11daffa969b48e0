// StopStringFilter: cuts streamed text at the first occurrence of any stop
// string. A stop string may arrive split over several pieces, so the filter
// holds back the tail of the text that could still grow into one and
// releases it once no stop string can match it any more.
//
// Matching works on user-perceived characters (grapheme clusters), and
// canonically equivalent texts match each other ("é" precomposed matches "e"
// with a combining accent). Empty stop strings are dropped. After a match the
// filter stays stopped and discards everything that follows. A plain value
// owned by one generation; never throws.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zizezuderar {

class StopStringFilter {
 public:
  struct Result {
    /// The text released by this piece; absent when nothing is released.
    std::optional<std::string> text;
    bool stopped = false;
  };

  explicit StopStringFilter(const std::set<std::string>& stopStrings);

  Result process(const std::string& piece);
  /// The held-back text when the filter never stopped; absent otherwise.
  std::optional<std::string> finish();

  /// The stop strings, longest first (in characters), equal lengths in
  /// ascending order.
  const std::vector<std::string>& stopStrings() const noexcept { return stopStrings_; }
  bool stopped() const noexcept { return stopped_; }
  /// Whether text is held back that may still grow into a stop string.
  bool holdsText() const noexcept { return !buffer_.empty(); }
  /// Drops the held-back text (a delimiter that must not reach the output).
  void discardHeldText() { buffer_.clear(); }

 private:
  std::size_t holdBackLength(const std::vector<std::string_view>& characters) const;

  std::vector<std::string> stopStrings_;
  // The clusters of each stop string, in the order of stopStrings_.
  std::vector<std::vector<std::string>> stopCharacters_;
  std::string buffer_;
  bool stopped_ = false;
};

}  // namespace zizezuderar
