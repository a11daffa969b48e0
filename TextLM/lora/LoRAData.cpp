#include "TextLM/lora/LoRAData.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Kyr/home/FileContents.h"
#include "ZIZEZUderar/config/JSON5.h"
#include "platform/json/Codec.h"
#include "platform/unicode/Utf8.h"
#include "platform/url/Rfc3986.h"

namespace textlm {

namespace fs = std::filesystem;

namespace {

// One JSON Lines record: the sample under "text", when there is one.
struct Line {
  std::optional<std::string> text;
  static Line decode(const platform::json::Decoder& in) { return {in.object().optional<std::string>("text")}; }
};

std::string fileURL(const fs::path& file) { return "file://" + platform::url::percentEncodingPath(file.string()); }

std::string readText(const fs::path& file) {
  errno = 0;
  auto bytes = kyr::readFileContents(file);
  if (!bytes) {
    throw std::system_error(errno != 0 ? errno : ENOENT, std::generic_category(), "cannot read " + file.string());
  }
  if (!platform::unicode::isValidUtf8(*bytes)) throw LoRADataError::notText(file);
  return std::move(*bytes);
}

// The length of the newline character at `at`, or 0.
std::size_t newlineLength(const std::string& text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte >= 0x0A && byte <= 0x0D) return 1;
  if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) return 2;
  if (byte == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
    const auto last = static_cast<unsigned char>(text[at + 2]);
    if (last == 0xA8 || last == 0xA9) return 3;
  }
  return 0;
}

std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t length = newlineLength(text, at)) {
      result.push_back(text.substr(start, at - start));
      at += length;
      start = at;
    } else {
      ++at;
    }
  }
  result.push_back(text.substr(start));
  return result;
}

}  // namespace

LoRADataError LoRADataError::fileNotFound(const fs::path& directory, const std::string& name) {
  return LoRADataError(Kind::fileNotFound, "Could not find data file '" + name + "' in directory '" +
                                               platform::url::percentEncodingPath(directory.string()) + "'.");
}

LoRADataError LoRADataError::unknownType(const fs::path& file) {
  return LoRADataError(Kind::unknownType, "Unable to load data file, unknown type: " + fileURL(file));
}

LoRADataError LoRADataError::notText(const fs::path& file) {
  return LoRADataError(Kind::notText, "The data file '" + file.string() + "' is not UTF-8 text.");
}

std::vector<std::string> loadLoRAData(const fs::path& directory, const std::string& name) {
  for (const char* extension : {"jsonl", "txt"}) {
    const fs::path candidate = directory / (name + "." + extension);
    std::error_code error;
    if (fs::exists(candidate, error)) return loadLoRAData(candidate);
  }
  throw LoRADataError::fileNotFound(directory, name);
}

std::vector<std::string> loadLoRAData(const fs::path& file) {
  const std::string extension = file.extension().string();
  if (extension == ".jsonl") return loadJSONL(file);
  if (extension == ".txt") return loadLines(file);
  throw LoRADataError::unknownType(file);
}

std::vector<std::string> loadLines(const fs::path& file) {
  std::vector<std::string> samples;
  for (std::string& piece : pieces(readText(file))) {
    if (!piece.empty()) samples.push_back(std::move(piece));
  }
  return samples;
}

std::vector<std::string> loadJSONL(const fs::path& file) {
  std::vector<std::string> samples;
  const zizezuderar::JSONDecoder decoder;
  for (const std::string& piece : pieces(readText(file))) {
    if (piece.empty() || piece[0] != '{') continue;
    if (auto text = decoder.decode<Line>(piece).text) samples.push_back(std::move(*text));
  }
  return samples;
}

}  // namespace textlm
