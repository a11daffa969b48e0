#include "Kyr/home/PrivateFileError.h"

#include <charconv>

namespace kyr {
namespace {

std::string octal(std::uint16_t mode) {
  char buffer[8];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, mode, 8);
  return std::string(buffer, result.ptr);
}

}  // namespace

PrivateFileError::PrivateFileError(Kind kind, std::string path, std::uint16_t mode, std::string message,
                                   const std::string& description)
    : std::runtime_error(description),
      kind_(kind),
      path_(std::move(path)),
      mode_(mode),
      message_(std::move(message)) {}

PrivateFileError PrivateFileError::notOwned(std::string path) {
  const std::string description = path + " belongs to another user";
  return PrivateFileError(Kind::notOwned, std::move(path), 0, {}, description);
}

PrivateFileError PrivateFileError::tooOpen(std::string path, std::uint16_t mode) {
  const std::string description = path + " is readable or writable by others (mode " + octal(mode) + ")";
  return PrivateFileError(Kind::tooOpen, std::move(path), mode, {}, description);
}

PrivateFileError PrivateFileError::notADirectory(std::string path) {
  const std::string description = path + " is not a directory";
  return PrivateFileError(Kind::notADirectory, std::move(path), 0, {}, description);
}

PrivateFileError PrivateFileError::io(std::string path, std::string message) {
  const std::string description = path + ": " + message;
  return PrivateFileError(Kind::io, std::move(path), 0, std::move(message), description);
}

}  // namespace kyr
