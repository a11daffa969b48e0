// How model loading fetches a model repository: a local folder holding the
// repository's files that match some patterns. Fetching may take long (a
// download): call it off latency-sensitive threads.
#pragma once

#include "hub/Progress.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zizezuderar {

class Downloader {
 public:
  virtual ~Downloader() = default;

  // The local folder of repository `id` at `revision` (the implementation's
  // default when absent) holding the files that match `patterns`. With
  // `useLatest` a local copy is not enough: the source is asked. `progress`
  // may be called from any thread. Throws the implementation's error.
  virtual std::filesystem::path download(std::string_view id, const std::optional<std::string>& revision,
                                         const std::vector<std::string>& patterns, bool useLatest,
                                         const hub::ProgressHandler& progress) const = 0;
};

}  // namespace zizezuderar
