// The folder a service keeps its state files in, chosen once at start: the
// folder the service's command line names ("~" and a leading "~/" expanded
// from $HOME), else a folder of the service's own name in the user's
// Documents folder.
//
// One per service, shared by every state file of that process. Thread-safe:
// any thread may read it; configure() runs at start, before state files are
// made.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace kyr {

class DataDirectory {
 public:
  // `defaultFolderName` is the folder under ~/Documents used when nothing is
  // configured ("lattix-db", "quib-db").
  explicit DataDirectory(std::string defaultFolderName);
  DataDirectory(const DataDirectory&) = delete;
  DataDirectory& operator=(const DataDirectory&) = delete;

  // The configured folder, else the default.
  std::filesystem::path path() const;
  // Fixes the folder (absent or empty selects the default), creates it
  // private (0700) when missing — a failure is left for the first write to
  // report — and returns it.
  std::filesystem::path configure(const std::optional<std::string>& folder);

 private:
  const std::string defaultFolderName_;
  mutable std::mutex lock_;
  std::optional<std::filesystem::path> configured_;
};

}  // namespace kyr
