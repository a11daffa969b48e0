// Splits a byte stream that arrives in fragments into lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// A line ends at a line feed, a carriage return, or a carriage return
// followed by a line feed; the terminator is not part of the line. A CR at
// the end of one fragment and an LF at the start of the next are one
// terminator. Bytes are passed through unchanged (no decoding).
//
// Not thread-safe: one owner feeds and takes lines.
class LineSplitter {
 public:
  // Appends the next fragment of the stream.
  void feed(std::string_view bytes);

  // The next complete line, or nothing until more bytes arrive.
  std::optional<std::string> next();

  // At the end of the stream: the last line when it had no terminator and
  // is not empty; afterwards the splitter is empty.
  std::optional<std::string> finish();

  // Every byte not yet taken as a line, unsplit; afterwards the splitter is
  // empty.
  std::string rest();

 private:
  std::string buffer_;
  std::size_t position_ = 0;
  std::size_t scanned_ = 0;
  // The last terminator was a CR at the very end of the buffered bytes, so
  // an LF that arrives next belongs to it.
  bool pendingCarriageReturn_ = false;
};

}  // namespace http
