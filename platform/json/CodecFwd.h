// The customisation point of the JSON codec, declared for Encoder.h and
// Decoder.h; Codec.h defines it and its built-in specialisations.
#pragma once

namespace platform::json {

template <class T, class Enable = void>
struct Codec;

}  // namespace platform::json
