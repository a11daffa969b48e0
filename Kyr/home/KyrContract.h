// The stack's contract numbers.
#pragma once

namespace kyr {

struct KyrContract {
  KyrContract() = delete;

  // Stored in the install record and stated by both services' health
  // answers; an app that needs another contract refuses the installed build.
  static constexpr int version = 1;
  // The version of the layout record of a new stack home.
  static constexpr int layoutVersion = 1;
  // The format tag of the record envelope that apps file as document metadata.
  static constexpr const char* recordFormat = "kyr-record/1";
};

}  // namespace kyr
