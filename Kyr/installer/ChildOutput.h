// Runs a helper program (git, a build script) as a child and reads its
// output. Standard input is /dev/null; standard output goes into a pipe,
// standard error into the same pipe when `mergeErrors`, else to /dev/null.
// The child inherits this process's environment. Blocks the caller until
// the output ends and the child has exited. Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kyr {

struct ChildOutput {
  ChildOutput() = delete;

  struct Result {
    std::string output;  // empty when lines went to a callback
    int status = -1;     // the exit status, or 128 + signal
    // The description of a failure to read the output, if one happened.
    std::optional<std::string> readError;
  };

  // Runs `command` (the program path first) in `workingDirectory` (this
  // process's when absent); nothing when it cannot be started, with the
  // reason in `startError` when given.
  static std::optional<Result> run(const std::vector<std::string>& command,
                                   const std::optional<std::filesystem::path>& workingDirectory, bool mergeErrors,
                                   const std::function<void(const std::string&)>& line = nullptr,
                                   std::string* startError = nullptr);
};

}  // namespace kyr
