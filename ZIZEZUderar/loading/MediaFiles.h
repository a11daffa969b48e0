// Decoding media files of a user input. Pictures: PNG through libpng, JPEG
// through libjpeg, told apart by their first bytes; anything else, a file
// that does not decode, or a picture of more than 100 million pixels gives
// nothing. Audio: the first audio stream of
// any container FFmpeg reads, decoded and resampled to float samples at the
// given rate and channel count, interleaved. Video: the frames of the first
// video stream, converted to RGBA. Functions only; each call owns
// its decoders, so any number may run at once.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "ZIZEZUderar/loading/UserInputMedia.h"

namespace zizezuderar {

std::optional<RGBABitmap> decodePictureFile(const std::filesystem::path& file);

/// The frames of the first video stream, as RGBA bitmaps with their
/// presentation times in seconds; `maximumFrames` stops early. Throws
/// UserInputError::unableToLoad for a file that cannot be opened, holds no
/// video stream or cannot be decoded.
std::vector<UserInputVideoFrame> decodeVideoFile(const std::filesystem::path& file, std::size_t maximumFrames);

/// Throws UserInputError::noAudioData for a file without an audio stream and
/// unableToLoad for one that cannot be opened or decoded.
std::vector<float> decodeAudioFile(const std::filesystem::path& file, double sampleRate, int channels);

}  // namespace zizezuderar
