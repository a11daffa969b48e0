#include "Kyr/home/KyrLabel.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/Text.h"
#include "platform/json/Json.h"
#include "platform/unicode/Graphemes.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

namespace kyr {
namespace {

// Whether `text` holds a control (Cc) or format (Cf) character, or is not
// well-formed UTF-8.
bool hasControlOrFormatCharacter(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 character;
    U8_NEXT(bytes, at, length, character);
    if (character < 0) return true;
    auto category = u_charType(character);
    if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) return true;
  }
  return false;
}

std::string labelPath(const KyrHome& home) { return PrivateFile::path(home.labelFile()); }

}  // namespace

KyrLabelError::KyrLabelError(std::string text, const std::string& message)
    : std::runtime_error(message), text_(std::move(text)) {}

KyrLabelError KyrLabelError::invalid(std::string text) {
  std::string message = "\"" + text + "\" is not a label: one line of 1 to " +
                        std::to_string(KyrLabel::maximumLength) + " characters";
  return KyrLabelError(std::move(text), message);
}

std::optional<std::string> KyrLabel::normalized(std::string_view text) {
  std::string_view trimmed = text::trimmingWhitespaceAndNewlines(text);
  if (trimmed.empty() || hasControlOrFormatCharacter(trimmed)) return std::nullopt;
  if (platform::unicode::graphemeCount(trimmed) > maximumLength) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> KyrLabel::read(const KyrHome& home) {
  auto bytes = readFileContents(labelPath(home));
  if (!bytes) return std::nullopt;
  try {
    return normalized(platform::json::decode<KyrLabel>(*bytes, KyrHome::decoder()).label);
  } catch (const platform::json::DecodeError&) {
    return std::nullopt;
  }
}

std::string KyrLabel::write(std::string_view text, const KyrHome& home, platform::time::Timestamp now) {
  auto label = normalized(text);
  if (!label) throw KyrLabelError::invalid(std::string(text));
  PrivateFile::ensureDirectory(home.kyrDirectory(), 0700);
  std::string bytes = platform::json::encode(KyrLabel{*label, now}, KyrHome::encoder());
  PrivateFile::writeAtomically(bytes, home.labelFile(), 0600);
  return *label;
}

void KyrLabel::clear(const KyrHome& home) noexcept { ::unlink(labelPath(home).c_str()); }

std::optional<std::string> KyrLabel::current(const KyrHome& home) { return Cache::shared().label(home); }

KyrLabel::Cache& KyrLabel::Cache::shared() {
  static Cache cache;
  return cache;
}

std::optional<std::string> KyrLabel::Cache::label(const KyrHome& home) {
  std::string key = labelPath(home);
  std::optional<Stamp> stamp;
  struct stat info {};
  if (::stat(key.c_str(), &info) == 0) {
    stamp = Stamp{info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size};
  }

  std::lock_guard lock(mutex_);
  if (!stamp) {
    entries_[key] = Entry{};
    return std::nullopt;
  }
  auto found = entries_.find(key);
  if (found != entries_.end() && found->second.stamp == stamp) return found->second.label;
  auto label = read(home);
  entries_[key] = Entry{stamp, label};
  return label;
}

void KyrLabel::encode(platform::json::Encoder& out) const {
  out.object().field("label", label).field("setAt", setAt);
}

KyrLabel KyrLabel::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("label"), object.required<platform::time::Timestamp>("setAt")};
}

}  // namespace kyr
