// The embeddings wire of the Mistral API: the request for the vectors of a
// list of texts and the answer that carries them. Keys not listed are
// ignored when reading; absent optionals are left out when writing. Plain
// values; safe to share between threads.
#pragma once

#include "platform/json/Encoder.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib::Requests::Embedding {

struct Get {
  struct Result {
    struct EmbeddingData {
      std::string object{};
      std::vector<float> embedding{};
      std::int64_t index = 0;
      void encode(platform::json::Encoder& out) const;
      static EmbeddingData decode(const platform::json::Decoder& in);
    };

    struct Usage {
      std::optional<double> promptAudioSeconds{};
      std::int64_t promptTokens = 0;
      std::int64_t totalTokens = 0;
      std::int64_t completionTokens = 0;
      std::optional<std::int64_t> requestCount{};
      std::optional<std::map<std::string, std::int64_t>> promptTokenDetails{};
      void encode(platform::json::Encoder& out) const;
      static Usage decode(const platform::json::Decoder& in);
    };

    std::optional<std::string> id{};
    std::string object{};
    std::vector<EmbeddingData> data{};
    std::string model{};
    Usage usage{};

    void encode(platform::json::Encoder& out) const;
    static Result decode(const platform::json::Decoder& in);
  };

  static constexpr std::string_view path = "v1/embeddings";
  static constexpr std::string_view method = "POST";

  std::vector<std::string> input{};
  std::string model{};
  std::string encodingFormat{};

  void encode(platform::json::Encoder& out) const;
};

}  // namespace quib::Requests::Embedding
