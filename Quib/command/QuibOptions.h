// The options of the `quib` command, as parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quib {

struct QuibOptions {
  std::string host = "127.0.0.1";
  int port = 8080;
  bool vlm = false;
  // Accepted and reported at start-up; the on-device runner keeps its own
  // prompt cache settings.
  bool enablePromptCache = false;
  int promptCacheSizeMB = 1024;
  int promptCacheTTLMinutes = 30;
  int grpcPort = 9091;
  std::optional<std::string> dataDir;
  bool serverMode = false;
  // The most tokens one chat request may ask for; larger asks are lowered
  // to it.
  std::int64_t maxTokensCeiling = 32768;
  // Streamed chat turns one caller may have open at once.
  int maxStreamsPerCaller = 8;
};

}  // namespace quib
