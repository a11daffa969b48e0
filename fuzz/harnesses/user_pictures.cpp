// Pictures of a user input over any bytes: each input is written to a
// scratch file of this process and decoded as a PNG or JPEG picture, as a
// prompt's image is. A picture that does not decode gives nothing; any
// other outcome (a crash, a sanitizer finding, a huge allocation) is a fault.
#include "Attempt.h"
#include "ScratchFile.h"

#include "ZIZEZUderar/loading/MediaFiles.h"

namespace {

const kyr::fuzz::ScratchFile scratch("picture", ".img");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zizezuderar::decodePictureFile(scratch.holding(data, size));
  return 0;
}
