// The customisation point of the property-list codec, declared for
// Encoder.h and Decoder.h; Codec.h defines it and its built-in
// specialisations.
#pragma once

namespace platform::plist {

template <class T, class Enable = void>
struct Codec;

}  // namespace platform::plist
