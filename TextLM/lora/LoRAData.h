// LoRA data files: the sample texts of a named data set, one per line.
//
// `loadLoRAData(directory, name)` reads "<name>.jsonl" when it exists, else
// "<name>.txt", else throws LoRADataError (fileNotFound). The reader follows
// the file's extension, compared exactly ("jsonl" or "txt"; anything else is
// refused with LoRADataError unknownType):
// - lines are cut at every newline character (LF, VT, FF, CR, NEL, LS, PS),
//   so CR LF leaves an empty piece between them;
// - plain text: every non-empty piece is one sample, kept exactly (blanks
//   included);
// - JSON Lines: only pieces that begin with "{" are read, each as an object
//   whose "text" string (when present and not null) is one sample; other
//   members are ignored. A piece that is not a JSON object, or whose "text"
//   is not a string, fails the whole load with platform::json::DecodeError.
// A file that cannot be read, or is not UTF-8 text, throws std::system_error
// or LoRADataError (notText). Order is kept; nothing is trimmed or merged.
// No state; any thread.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace textlm {

class LoRADataError : public std::runtime_error {
 public:
  enum class Kind { fileNotFound, unknownType, notText };

  /// "Could not find data file '<name>' in directory '<percent-encoded path>'."
  static LoRADataError fileNotFound(const std::filesystem::path& directory, const std::string& name);
  /// "Unable to load data file, unknown type: <file URL>"
  static LoRADataError unknownType(const std::filesystem::path& file);
  static LoRADataError notText(const std::filesystem::path& file);

  Kind kind() const noexcept { return kind_; }

 private:
  LoRADataError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

std::vector<std::string> loadLoRAData(const std::filesystem::path& directory, const std::string& name);
std::vector<std::string> loadLoRAData(const std::filesystem::path& file);
std::vector<std::string> loadJSONL(const std::filesystem::path& file);
std::vector<std::string> loadLines(const std::filesystem::path& file);

}  // namespace textlm
