// The stack label: one short line of text that names this stack, kept in
// kyr/label.json and reported by the services in their health answers.
//
// A label is 1 to 64 user-perceived characters (grapheme clusters) after
// white space is trimmed from both ends, with no control or format character
// inside. The file {"label": "...", "setAt": "<ISO 8601>"} is written with the
// home's coder as a private file (0600) in a private folder (0700). Reading,
// clearing and the cached lookup never fail: a missing, unreadable or
// undecodable file, or a stored text that is no label, reads as no label.
//
// All operations may be called from any thread. The cache is one
// process-wide map guarded by a mutex; a lookup costs one stat while the file
// is unchanged (same modification time and size).
#pragma once

#include "Kyr/home/KyrHome.h"
#include "platform/json/CodecFwd.h"
#include "platform/time/Timestamp.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kyr {

// `text` is not a label. Message: "\"<text>\" is not a label: one line of 1
// to 64 characters".
class KyrLabelError : public std::runtime_error {
 public:
  static KyrLabelError invalid(std::string text);
  // The text that was offered, unchanged.
  const std::string& text() const noexcept { return text_; }
  friend bool operator==(const KyrLabelError& a, const KyrLabelError& b) { return a.text_ == b.text_; }

 private:
  KyrLabelError(std::string text, const std::string& message);
  std::string text_;
};

struct KyrLabel {
  static constexpr std::size_t maximumLength = 64;

  std::string label;
  platform::time::Timestamp setAt;

  // The label `text` stands for (trimmed), or nothing when it is no label.
  static std::optional<std::string> normalized(std::string_view text);

  // The stored label, read from the file every time; never fails.
  static std::optional<std::string> read(const KyrHome& home);

  // Stores the normalised `text` with setAt = `now` and returns it. Throws
  // KyrLabelError before touching the disk, or PrivateFileError.
  static std::string write(std::string_view text, const KyrHome& home, platform::time::Timestamp now);

  // Deletes the label file; never fails.
  static void clear(const KyrHome& home) noexcept;

  // The stored label through the process-wide cache; never fails.
  static std::optional<std::string> current(const KyrHome& home);

  // The process-wide cache behind current(): per label file, the file's
  // stamp when last read and the label read then.
  class Cache {
   public:
    struct Stamp {
      std::int64_t seconds = 0;
      std::int64_t nanoseconds = 0;
      std::int64_t size = 0;
      friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    struct Entry {
      std::optional<Stamp> stamp;  // absent when the file was missing
      std::optional<std::string> label;
    };

    static Cache& shared();
    std::optional<std::string> label(const KyrHome& home);

   private:
    Cache() = default;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
  };

  void encode(platform::json::Encoder& out) const;
  static KyrLabel decode(const platform::json::Decoder& in);

  friend bool operator==(const KyrLabel&, const KyrLabel&) = default;
};

}  // namespace kyr
