// The pictures, videos and audio clips of a model's user input, and their
// conversions: a picture to an RGBA bitmap (picture files decode through
// libpng and libjpeg; pixel arrays follow the rules below), an audio file to
// float samples (through FFmpeg, resampled to the processing's rate and
// channel count, interleaved).
//
// Pixel arrays: three dimensions; values up to 1.0 are scaled by 255; a
// first dimension of 3 or 4 is taken as channels first; the last dimension
// must then be 3 (an opaque alpha channel is added) or 4.
//
// Plain values, safe to share between threads; conversions read files on
// the calling thread and throw UserInputError (or the decoder's error).
#pragma once

#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "array/Array.h"

namespace zizezuderar {

class UserInputError : public std::runtime_error {
 public:
  enum class Kind { unableToLoad, arrayError, noAudioData, notImplemented };
  static UserInputError unableToLoad(const std::filesystem::path& file);
  static UserInputError arrayError(const std::string& message);
  static UserInputError noAudioData(const std::filesystem::path& file);
  static UserInputError notImplemented();
  Kind kind() const noexcept { return kind_; }

 private:
  UserInputError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

/// An 8-bit RGBA picture, rows top to bottom, width * 4 bytes per row.
struct RGBABitmap {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> pixels;
};

struct UserInputImage {
  using Source = std::variant<RGBABitmap, std::filesystem::path, nd::Array>;
  Source source;
  std::optional<std::string> label;

  /// "<", ">", "|", "[" and "]".
  static const std::string& markerCharacters();
  /// "[" + label + "]".
  static std::string promptText(const std::string& label);
  /// The label's first marker character, if any.
  std::optional<char> labelMarkerCharacter() const;
  /// The picture as a bitmap.
  RGBABitmap asBitmap() const;
};

struct UserInputVideoFrame {
  UserInputImage image;
  double timeStamp = 0;  // presentation time, seconds
};

struct UserInputVideo {
  std::variant<std::filesystem::path, std::vector<UserInputVideoFrame>> source;
  /// The video's frames, at most `maximumFrames`: a frame list as it is, a
  /// file decoded through FFmpeg.
  std::vector<UserInputVideoFrame> frames(std::size_t maximumFrames = SIZE_MAX) const;
};

struct AudioProcessing {
  double sampleRate = 48000.0;
  int channels = 1;
  bool operator==(const AudioProcessing&) const = default;
};

struct UserInputAudio {
  std::variant<std::filesystem::path, nd::Array> source;
  /// A one-dimensional float32 array of samples (channels interleaved); an
  /// array source is returned as it is.
  nd::Array samples(const AudioProcessing& processing = {}) const;
};

struct VideoProcessing {
  struct TargetFrames {
    std::int64_t count;
    bool operator==(const TargetFrames&) const = default;
  };
  struct FramesPerSecond {
    double rate;
    bool operator==(const FramesPerSecond&) const = default;
  };
  std::optional<std::variant<TargetFrames, FramesPerSecond>> sampling;

  std::optional<std::int64_t> targetFrames() const;
  /// A count sets the sampling; nothing clears it only when it counts frames.
  void setTargetFrames(std::optional<std::int64_t> count);
  std::optional<double> targetFramesPerSecond() const;
  void setTargetFramesPerSecond(std::optional<double> rate);
  bool operator==(const VideoProcessing&) const = default;
};

struct UserInputProcessing {
  struct Size {
    std::int64_t width, height;
    bool operator==(const Size&) const = default;
  };
  std::optional<Size> resize;
  VideoProcessing video;
  AudioProcessing audio;
  std::optional<std::int64_t> minPixels;
  std::optional<std::int64_t> maxPixels;
};

}  // namespace zizezuderar
