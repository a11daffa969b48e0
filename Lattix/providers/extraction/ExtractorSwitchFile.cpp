#include "Lattix/providers/extraction/ExtractorSwitchFile.h"

#include "Lattix/files/FilePersistence.h"

namespace lattix {

GraphExtractorGate::SwitchFile extractorSwitchFile(std::shared_ptr<spdlog::logger> logger) {
  auto file = std::make_shared<FilePersistence>(ExtractorSwitch::stateFileKey, std::move(logger));
  return {[file] { return file->restore<ExtractorSwitch>(); },
          [file](const ExtractorSwitch& value) { return file->write(value); }};
}

}  // namespace lattix
