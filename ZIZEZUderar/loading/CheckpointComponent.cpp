#include "ZIZEZUderar/loading/CheckpointComponent.h"

#include <set>

#include "ZIZEZUderar/loading/CheckpointNameMapping.h"
#include "ZIZEZUderar/loading/CheckpointRenaming.h"

namespace zizezuderar {

CheckpointSelectionError CheckpointSelectionError::missingComponent(const std::string& name) {
  return {Kind::missingComponent, "Checkpoint does not contain the requested '" + name + "' component."};
}

CheckpointSelectionError CheckpointSelectionError::ambiguousComponent(const std::string& name,
                                                                      const std::vector<std::string>& namespaces) {
  std::string joined;
  for (const std::string& space : namespaces) joined += (joined.empty() ? "" : ", ") + space;
  return {Kind::ambiguousComponent, "Checkpoint contains competing '" + name + "' namespaces: " + joined + "."};
}

namespace {

bool isPresent(const ModelCheckpoint& checkpoint, const std::string& space) {
  for (const auto& entry : checkpoint.weights) {
    if (nameIsUnderPrefix(entry.first, space)) return true;
  }
  return false;
}

}  // namespace

CheckpointComponent::Selection CheckpointComponent::select(const ModelCheckpoint& checkpoint, bool standalone) const {
  std::vector<std::string> present;
  for (const std::string& space : std::set<std::string>(namespaces_.begin(), namespaces_.end())) {
    if (isPresent(checkpoint, space)) present.push_back(space);
  }
  if (present.size() > 1) throw CheckpointSelectionError::ambiguousComponent(name_, present);
  if (present.size() == 1) {
    const std::string& found = present.front();
    const CheckpointNameMapping exclusions = CheckpointNameMapping::excludingPrefixes(excludedNamespaces_);
    const ModelCheckpoint kept = mapNames(checkpoint, [&](const std::string& name) -> std::optional<std::string> {
      if (nameIsUnderPrefix(name, found)) return name;
      return exclusions.mapName(name);
    });
    const CheckpointNameMapping move({CheckpointNameMapping::Rule::replacePrefix(found, destination_)});
    return {mapNames(kept, move), {Source::Kind::embedded, found}};
  }
  if (standalone && !checkpoint.weights.empty()) {
    const CheckpointNameMapping move({CheckpointNameMapping::Rule::replacePrefix("", destination_)});
    return {mapNames(checkpoint, move), {Source::Kind::standalone, {}}};
  }
  throw CheckpointSelectionError::missingComponent(name_);
}

ModelCheckpoint CheckpointComponent::excluding(const ModelCheckpoint& checkpoint) const {
  return mapNames(checkpoint, CheckpointNameMapping::excludingPrefixes(namespaces_));
}

}  // namespace zizezuderar
