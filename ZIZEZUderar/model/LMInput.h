// LMInput: a prepared prompt as a language model takes it (token ids with an
// optional mask, plus processed image, video and audio for the models that
// take them). Plain values: copies share the same immutable arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "array/Array.h"

namespace zizezuderar {

/// The patch grid of one image or clip: temporal, height and width extent.
struct THW {
  std::int64_t t = 0;
  std::int64_t h = 0;
  std::int64_t w = 0;

  THW(std::int64_t t, std::int64_t h, std::int64_t w) : t(t), h(h), w(w) {}
  std::tuple<std::int64_t, std::int64_t, std::int64_t> values() const { return {t, h, w}; }
  /// t × h × w; an overflowing product is a programming error.
  std::int64_t product() const;
};

struct LMInput {
  struct Text {
    /// Token ids, one row per sequence when two-dimensional.
    nd::Array tokens;
    /// Same shape as tokens, non-zero where a position holds a real token.
    std::optional<nd::Array> mask;

    Text(nd::Array tokens, std::optional<nd::Array> mask = std::nullopt)
        : tokens(std::move(tokens)), mask(std::move(mask)) {}

    /// The length of the last axis of the tokens; 0 for a scalar.
    std::int64_t cacheSequenceLength() const;
    /// With a mask: its real tokens per row. Without one and with tokens
    /// [rows, width]: `width` for every row. Otherwise absent.
    std::optional<std::vector<std::int64_t>> sequenceLengths() const;
    /// Tokens and mask indexed the same way.
    Text operator[](const std::vector<nd::Array::Index>& indices) const;
    /// Tokens indexed, the mask carried over unchanged.
    Text indexText(const std::vector<nd::Array::Index>& indices) const;
  };

  struct ProcessedImage {
    nd::Array pixels;
    std::optional<nd::Array> positionIds;
    std::optional<std::vector<THW>> frames;
  };
  using ProcessedVideo = ProcessedImage;

  struct ProcessedAudio {
    nd::Array features;
    std::optional<nd::Array> mask;
    /// The samples become the features; no mask.
    static ProcessedAudio fromSamples(nd::Array samples) { return {std::move(samples), std::nullopt}; }
  };

  Text text;
  std::optional<ProcessedImage> image;
  std::optional<ProcessedVideo> video;
  std::optional<ProcessedAudio> audio;
  /// Per-token type codes, for models that treat text, image and audio
  /// tokens differently.
  std::optional<nd::Array> multimodalTokenTypes;

  LMInput(Text text, std::optional<ProcessedImage> image = std::nullopt,
          std::optional<ProcessedVideo> video = std::nullopt, std::optional<ProcessedAudio> audio = std::nullopt,
          std::optional<nd::Array> multimodalTokenTypes = std::nullopt)
      : text(std::move(text)),
        image(std::move(image)),
        video(std::move(video)),
        audio(std::move(audio)),
        multimodalTokenTypes(std::move(multimodalTokenTypes)) {}
  LMInput(nd::Array tokens, std::optional<nd::Array> mask) : text(std::move(tokens), std::move(mask)) {}
};

}  // namespace zizezuderar
