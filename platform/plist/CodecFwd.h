// The property-list codec's names, declared for headers that only mention
// them: a record's header declares its coding members with Encoder and
// Decoder, and Encoder.h and Decoder.h name the customisation point Codec,
// which Codec.h defines with its built-in specialisations.
#pragma once

namespace platform::plist {

class Encoder;
class Decoder;

template <class T, class Enable = void>
struct Codec;

}  // namespace platform::plist
