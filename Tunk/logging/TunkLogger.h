// The logging interface of the Tunk components. Tunk has no logger of its
// own: whoever creates a component hands it a TunkLogger, and the component
// writes every line through it, so each service decides where its lines go.
//
// A conformer implements write(); the debug/info/warning/error forms, with
// and without a source, all end there. Components keep one logger and call it
// from any thread, so conformers must be safe to call concurrently.
#pragma once

#include <optional>
#include <string_view>

namespace tunk::logging {

enum class TunkLogLevel { debug, info, warning, error };

class TunkLogger {
 public:
  virtual ~TunkLogger() = default;

  // One line at `level`. `source` is a short label of the component or event
  // that logs ("TunkMothershipServer"); absent when the component prefixes
  // the message with its own name instead. Never throws.
  virtual void write(TunkLogLevel level, std::optional<std::string_view> source,
                     std::string_view message) const noexcept = 0;

  void debug(std::optional<std::string_view> source, std::string_view message) const noexcept {
    write(TunkLogLevel::debug, source, message);
  }
  void info(std::optional<std::string_view> source, std::string_view message) const noexcept {
    write(TunkLogLevel::info, source, message);
  }
  void warning(std::optional<std::string_view> source, std::string_view message) const noexcept {
    write(TunkLogLevel::warning, source, message);
  }
  void error(std::optional<std::string_view> source, std::string_view message) const noexcept {
    write(TunkLogLevel::error, source, message);
  }

  // The same without a source.
  void debug(std::string_view message) const noexcept { debug(std::nullopt, message); }
  void info(std::string_view message) const noexcept { info(std::nullopt, message); }
  void warning(std::string_view message) const noexcept { warning(std::nullopt, message); }
  void error(std::string_view message) const noexcept { error(std::nullopt, message); }
};

}  // namespace tunk::logging
