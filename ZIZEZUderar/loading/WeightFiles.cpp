#include "ZIZEZUderar/loading/WeightFiles.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <sstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "ZIZEZUderar/loading/CheckpointNameMapping.h"
#include "ZIZEZUderar/loading/LoadProgress.h"
#include "ZIZEZUderar/weights/SafetensorSpans.h"
#include "array/Safetensors.h"
#include "platform/json/Decoder.h"
#include "platform/json/Json.h"

namespace zizezuderar {

namespace fs = std::filesystem;

namespace {

constexpr const char* indexFileName = "model.safetensors.index.json";

std::vector<fs::path> topLevelSafetensorFiles(const fs::path& directory) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path().extension() == ".safetensors") files.push_back(entry->path());
  }
  if (error) return {};
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return files;
}

// A shard name from an index is outside input: it must stay inside the
// model folder.
void checkShardName(const std::string& shard) {
  const fs::path path(shard);
  bool unsafe = shard.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory();
  for (const fs::path& segment : path) unsafe = unsafe || segment == "..";
  if (unsafe) throw WeightFilesError("The weight index names the shard '" + shard + "' outside the model folder.");
}

std::optional<std::vector<fs::path>> indexedWeightFiles(const fs::path& directory) {
  const fs::path index = directory / indexFileName;
  std::error_code error;
  if (!fs::exists(index, error)) return std::nullopt;
  std::ifstream stream(index, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  if (!stream && !stream.eof()) throw WeightFilesError("The weight index '" + index.string() + "' cannot be read.");
  const nlohmann::json document = platform::json::parse(text.str());
  const platform::json::Decoder decoder(document, platform::json::ReadOptions{});
  const auto weightMap = decoder.object().required<std::map<std::string, std::string>>("weight_map");
  std::set<std::string> shards;
  for (const auto& entry : weightMap) {
    checkShardName(entry.second);
    shards.insert(entry.second);
  }
  std::vector<fs::path> files;
  for (const std::string& shard : shards) {
    const fs::path file = directory / shard;
    if (!fs::exists(file, error)) return std::nullopt;
    files.push_back(file);
  }
  if (files.empty()) return std::nullopt;
  return files;
}

std::vector<fs::path> conventionalWeightFiles(const std::vector<fs::path>& files) {
  for (const char* prefix : {"model", "weight"}) {
    std::vector<fs::path> named;
    for (const fs::path& file : files) {
      if (file.filename().string().starts_with(prefix)) named.push_back(file);
    }
    if (!named.empty()) return named;
  }
  return files;
}

}  // namespace

std::vector<fs::path> safetensorWeightURLs(const fs::path& directory, WeightFileSelection selection,
                                           const std::vector<std::string>& additionalFiles) {
  const std::vector<fs::path> topLevel = topLevelSafetensorFiles(directory);
  std::vector<fs::path> result;
  if (selection == WeightFileSelection::allFilesPresent) {
    result = topLevel;
  } else if (auto indexed = indexedWeightFiles(directory)) {
    result = std::move(*indexed);
  } else {
    result = conventionalWeightFiles(topLevel);
  }
  std::set<fs::path> present;
  for (const fs::path& file : result) present.insert(file.lexically_normal());
  for (const std::string& name : additionalFiles) {
    const fs::path file = directory / name;
    std::error_code error;
    if (fs::is_regular_file(file, error) && present.insert(file.lexically_normal()).second) result.push_back(file);
  }
  return result;
}

std::int64_t safetensorsByteCount(const fs::path& directory, WeightFileSelection selection) {
  std::error_code error;
  if (!fs::exists(directory, error)) return 0;
  std::vector<fs::path> files;
  try {
    files = safetensorWeightURLs(directory, selection);
  } catch (const std::exception&) {
    return 0;
  }
  std::int64_t total = 0;
  for (const fs::path& file : files) {
    const std::uintmax_t size = fs::file_size(file, error);
    if (!error) total += static_cast<std::int64_t>(size);
  }
  return total;
}

std::vector<CheckpointWorkItem> planCheckpointRead(const std::vector<fs::path>& files,
                                                   const TensorNamePredicate& isRead,
                                                   const CheckpointReadOptions& options) {
  struct Listing {
    std::optional<std::vector<SafetensorSpan>> kept;
    std::int64_t bytes = 0;
  };
  std::vector<Listing> listings(files.size());
  std::int64_t keptTotal = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::vector<SafetensorSpan> spans;
    try {
      spans = safetensorSpansInFileOrder(files[i]);
    } catch (const std::exception&) {
      continue;  // read whole by the array layer, which reports the fault
    }
    Listing& listing = listings[i];
    listing.kept.emplace();
    for (SafetensorSpan& span : spans) {
      if (!isRead(span.name)) continue;
      listing.bytes += span.byteCount;
      listing.kept->push_back(std::move(span));
    }
    keptTotal += listing.bytes;
  }
  const int workers = options.workerCount.value_or(
      std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 4, 16));
  const std::int64_t target = std::max(keptTotal / std::max(workers, 1), options.minimumGroupBytes);

  std::vector<CheckpointWorkItem> items;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Listing& listing = listings[i];
    if (!listing.kept) {
      items.push_back({i, files[i], std::nullopt, 0});
      continue;
    }
    if (listing.kept->empty()) {
      items.push_back({i, files[i], std::vector<std::string>{}, 0});
      continue;
    }
    const std::int64_t groupCount = std::max<std::int64_t>(listing.bytes / std::max<std::int64_t>(target, 1), 1);
    std::vector<std::int64_t> counts;
    for (const SafetensorSpan& span : *listing.kept) counts.push_back(span.byteCount);
    for (const IndexRange& range : contiguousLoadGroups(counts, static_cast<int>(std::min<std::int64_t>(groupCount, 1 << 20)))) {
      CheckpointWorkItem item{i, files[i], std::vector<std::string>{}, 0};
      for (std::size_t k = range.begin; k < range.end; ++k) {
        item.names->push_back((*listing.kept)[k].name);
        item.byteCount += (*listing.kept)[k].byteCount;
      }
      items.push_back(std::move(item));
    }
  }
  return items;
}

namespace {

// What the workers of one read share; every field is guarded by `lock`.
struct ConcurrentLoadState {
  std::mutex lock;
  std::vector<std::map<std::string, nd::Array>> perFile;
  std::vector<std::map<std::string, std::string>> perFileMetadata;
  std::exception_ptr firstError;
};

void readWorkItem(const CheckpointWorkItem& item, const TensorNamePredicate& isRead, ConcurrentLoadState& state,
                  const std::shared_ptr<ModelLoadProgressReporter>& reporter, const std::string& worker) {
  nd::LoadProgressHandler progress;
  if (reporter && !item.names) {
    progress = [&](std::uint64_t read, std::uint64_t size) {
      reporter->update({item.path, static_cast<std::int64_t>(read), static_cast<std::int64_t>(size)}, worker);
    };
  }
  nd::SafetensorsContents contents = nd::loadArraysAndMetadata(item.path, progress);
  std::map<std::string, nd::Array> selected;
  if (item.names) {
    for (const std::string& name : *item.names) {
      const auto found = contents.arrays.find(name);
      if (found != contents.arrays.end()) selected.emplace(name, found->second);
    }
  } else {
    for (auto& [name, array] : contents.arrays) {
      if (isRead(name)) selected.emplace(name, array);
    }
  }
  std::vector<nd::Array> arrays;
  for (auto& entry : selected) arrays.push_back(entry.second);
  nd::eval(arrays);
  if (reporter && item.names) reporter->update({item.path, item.byteCount, item.byteCount}, worker);
  std::lock_guard guard(state.lock);
  for (auto& [name, array] : selected) state.perFile[item.file].insert_or_assign(name, std::move(array));
  state.perFileMetadata[item.file] = std::move(contents.metadata);
}

ModelCheckpoint mergedCheckpoint(const std::vector<fs::path>& files, ConcurrentLoadState& state) {
  std::lock_guard guard(state.lock);
  if (state.firstError) std::rethrow_exception(state.firstError);
  ModelCheckpoint checkpoint;
  std::map<std::string, std::size_t> owner;
  for (std::size_t file = 0; file < files.size(); ++file) {
    for (auto& [name, array] : state.perFile[file]) {
      const auto [found, inserted] = owner.emplace(name, file);
      if (!inserted) {
        throw WeightFilesError("The tensor '" + name + "' is in two weight files: '" +
                               files[found->second].filename().string() + "' and '" +
                               files[file].filename().string() + "'.");
      }
      checkpoint.weights.emplace(name, array);
      checkpoint.weightMetadata.emplace(name, state.perFileMetadata[file]);
    }
  }
  for (const auto& metadata : state.perFileMetadata) {
    if (!metadata.empty()) {
      checkpoint.metadata = metadata;
      break;
    }
  }
  return checkpoint;
}

}  // namespace

ModelCheckpoint loadModelCheckpoint(const std::vector<fs::path>& files, const TensorNamePredicate& isRead,
                                    const CheckpointReadOptions& options) {
  const std::vector<CheckpointWorkItem> items = planCheckpointRead(files, isRead, options);
  ConcurrentLoadState state;
  state.perFile.resize(files.size());
  state.perFileMetadata.resize(files.size());
  // Worker threads do not see the caller's binding: take it here.
  const std::shared_ptr<ModelLoadProgressReporter> reporter = ModelLoadProgressScope::current();

  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < items.size(); i = next++) {
      try {
        readWorkItem(items[i], isRead, state, reporter, "item-" + std::to_string(i));
      } catch (...) {
        std::lock_guard guard(state.lock);
        if (!state.firstError) state.firstError = std::current_exception();
      }
    }
  };
  const std::size_t threadCount =
      std::min<std::size_t>(items.size(), std::clamp(std::thread::hardware_concurrency(), 4u, 16u));
  std::vector<std::jthread> threads;
  for (std::size_t t = 1; t < threadCount; ++t) threads.emplace_back(work);
  work();
  threads.clear();  // joins every worker
  return mergedCheckpoint(files, state);
}

ModelCheckpoint loadModelCheckpoint(const std::vector<fs::path>& files,
                                    const std::vector<std::string>& excludedNamespaces,
                                    const CheckpointReadOptions& options) {
  const CheckpointNameMapping mapping = CheckpointNameMapping::excludingPrefixes(excludedNamespaces);
  return loadModelCheckpoint(
      files, [&mapping](const std::string& name) { return mapping.mapName(name).has_value(); }, options);
}

}  // namespace zizezuderar
