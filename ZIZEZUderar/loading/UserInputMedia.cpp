#include "ZIZEZUderar/loading/UserInputMedia.h"

#include <algorithm>

#include "ZIZEZUderar/loading/MediaFiles.h"
#include "array/Ops.h"

namespace zizezuderar {

UserInputError UserInputError::unableToLoad(const std::filesystem::path& file) {
  return {Kind::unableToLoad, "Unable to load image from URL: " + file.string() + "."};
}

UserInputError UserInputError::arrayError(const std::string& message) {
  return {Kind::arrayError, "Error processing image array: " + message + "."};
}

UserInputError UserInputError::noAudioData(const std::filesystem::path& file) {
  return {Kind::noAudioData, "No audio data in file: " + file.string()};
}

UserInputError UserInputError::notImplemented() {
  return {Kind::notImplemented, "This functionality is not implemented."};
}

const std::string& UserInputImage::markerCharacters() {
  static const std::string markers = "<>|[]";
  return markers;
}

std::string UserInputImage::promptText(const std::string& label) { return "[" + label + "]"; }

std::optional<char> UserInputImage::labelMarkerCharacter() const {
  if (!label) return std::nullopt;
  const std::size_t found = label->find_first_of(markerCharacters());
  if (found == std::string::npos) return std::nullopt;
  return (*label)[found];
}

namespace {

std::string shapeText(const nd::Shape& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + "]";
}

RGBABitmap bitmapOfArray(nd::Array pixels) {
  if (pixels.ndim() != 3) throw UserInputError::arrayError("array must have 3 dimensions: " + std::to_string(pixels.ndim()));
  pixels = pixels.astype(nd::Dtype::float32);
  if (nd::max(pixels).item<float>() <= 1.0f) pixels = pixels * 255.0;
  if (pixels.dim(0) == 3 || pixels.dim(0) == 4) pixels = nd::transpose(pixels, {1, 2, 0});
  if (pixels.dim(2) == 3) {
    pixels = nd::concatenate({pixels, nd::full({pixels.dim(0), pixels.dim(1), 1}, 255.0)}, 2);
  } else if (pixels.dim(2) != 4) {
    throw UserInputError::arrayError("channel dimension must be last and 3/4: " + shapeText(pixels.shape()));
  }
  RGBABitmap bitmap{pixels.dim(1), pixels.dim(0), {}};
  for (float value : pixels.toVector<float>()) {
    bitmap.pixels.push_back(static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f)));
  }
  return bitmap;
}

}  // namespace

RGBABitmap UserInputImage::asBitmap() const {
  if (const auto* bitmap = std::get_if<RGBABitmap>(&source)) return *bitmap;
  if (const auto* file = std::get_if<std::filesystem::path>(&source)) {
    if (auto decoded = decodePictureFile(*file)) return std::move(*decoded);
    throw UserInputError::unableToLoad(*file);
  }
  return bitmapOfArray(std::get<nd::Array>(source));
}

nd::Array UserInputAudio::samples(const AudioProcessing& processing) const {
  if (const auto* array = std::get_if<nd::Array>(&source)) return *array;
  const auto& file = std::get<std::filesystem::path>(source);
  const std::vector<float> samples = decodeAudioFile(file, processing.sampleRate, processing.channels);
  return nd::fromVector(samples, {static_cast<std::int64_t>(samples.size())});
}

std::vector<UserInputVideoFrame> UserInputVideo::frames(std::size_t maximumFrames) const {
  if (const auto* given = std::get_if<std::vector<UserInputVideoFrame>>(&source)) {
    return {given->begin(), given->begin() + static_cast<std::ptrdiff_t>(std::min(maximumFrames, given->size()))};
  }
  return decodeVideoFile(std::get<std::filesystem::path>(source), maximumFrames);
}

std::optional<std::int64_t> VideoProcessing::targetFrames() const {
  if (!sampling) return std::nullopt;
  if (const auto* frames = std::get_if<TargetFrames>(&*sampling)) return frames->count;
  return std::nullopt;
}

void VideoProcessing::setTargetFrames(std::optional<std::int64_t> count) {
  if (count) {
    sampling = TargetFrames{*count};
  } else if (targetFrames()) {
    sampling.reset();
  }
}

std::optional<double> VideoProcessing::targetFramesPerSecond() const {
  if (!sampling) return std::nullopt;
  if (const auto* rate = std::get_if<FramesPerSecond>(&*sampling)) return rate->rate;
  return std::nullopt;
}

void VideoProcessing::setTargetFramesPerSecond(std::optional<double> rate) {
  if (rate) {
    sampling = FramesPerSecond{*rate};
  } else if (targetFramesPerSecond()) {
    sampling.reset();
  }
}

}  // namespace zizezuderar
