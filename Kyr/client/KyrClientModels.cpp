// Quib's local-model routes, through the client's request pipeline.
#include "Kyr/client/KyrClient.h"

#include "http/client/Url.h"

namespace kyr {
namespace {

constexpr std::size_t kBatch = 16;

// One model of the state route's answer.
struct ModelAnswer {
  std::string id;
  std::string state;
  std::optional<double> progress;
  std::optional<std::string> reason;

  static ModelAnswer decode(const platform::json::Decoder& in) {
    auto object = in.object();
    return {object.required<std::string>("id"), object.required<std::string>("state"),
            object.optional<double>("progress"), object.optional<std::string>("reason")};
  }
};

struct ModelsAnswer {
  std::vector<ModelAnswer> models;
  static ModelsAnswer decode(const platform::json::Decoder& in) {
    return {in.object().required<std::vector<ModelAnswer>>("models")};
  }
};

KyrModelState::Disk diskOf(const ModelAnswer& answer) {
  using Kind = KyrModelState::Disk::Kind;
  if (answer.state == "absent") return {Kind::absent};
  if (answer.state == "downloading") return {Kind::downloading, answer.progress};
  if (answer.state == "installed") return {Kind::installed};
  if (answer.state == "failed") return {Kind::failed, std::nullopt, answer.reason};
  return {Kind::unknown, std::nullopt, answer.state};
}

}  // namespace

std::vector<KyrModelState> KyrClient::models(const std::vector<KyrModels::Entry>& entries) const {
  std::vector<KyrModelState> states;
  for (std::size_t start = 0; start < entries.size(); start += kBatch) {
    std::string ids;
    for (std::size_t at = start; at < std::min(entries.size(), start + kBatch); ++at) {
      if (at > start) ids += ',';
      ids += http::percentEncodeSegment(entries[at].id);
    }
    auto answer = get<ModelsAnswer>(http::appendPath(quibBaseURL_, "v1/providers/local/models") + "?ids=" + ids);
    for (const auto& model : answer.models) states.push_back({model.id, diskOf(model), KyrModels::entry(model.id)});
  }
  return states;
}

void KyrClient::command(const std::string& route, const nlohmann::json& body) const {
  http::Request request;
  request.method = "POST";
  request.url = http::appendPath(quibBaseURL_, route);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump();
  perform(std::move(request));
}

void KyrClient::download(const std::string& model) const { command("v1/providers/local/download", {{"model", model}}); }

void KyrClient::warm(const std::string& model, bool load) const {
  command("v1/providers/local/warm", {{"model", model}, {"load", load}});
}

void KyrClient::remove(const std::string& model) const { command("v1/providers/local/remove", {{"model", model}}); }

}  // namespace kyr
