#include "tokenizers/PostProcessor.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/Json.h"

#include <sstream>
#include <variant>

namespace tokenizers {
namespace {

using detail::Json;

// Leaves the ids alone: byte-level processing only adjusts offsets.
class Identity final : public PostProcessor {
 public:
  std::vector<TokenId> process(std::vector<TokenId> ids, bool) const override { return ids; }
};

// `before` + sequence + `after`, the shape of the classic encoder models.
class Surround final : public PostProcessor {
 public:
  Surround(TokenId before, TokenId after) : before_(before), after_(after) {}
  std::vector<TokenId> process(std::vector<TokenId> ids, bool addSpecialTokens) const override {
    if (!addSpecialTokens) return ids;
    ids.insert(ids.begin(), before_);
    ids.push_back(after_);
    return ids;
  }

 private:
  TokenId before_, after_;
};

class Template final : public PostProcessor {
 public:
  // An item is either the sequence itself or the ids of a special token.
  using Item = std::variant<std::monostate, std::vector<TokenId>>;

  explicit Template(std::vector<Item> single) : single_(std::move(single)) {}

  std::vector<TokenId> process(std::vector<TokenId> ids, bool addSpecialTokens) const override {
    if (!addSpecialTokens) return ids;
    std::vector<TokenId> out;
    out.reserve(ids.size() + single_.size());
    for (const auto& item : single_) {
      if (const auto* special = std::get_if<std::vector<TokenId>>(&item)) {
        out.insert(out.end(), special->begin(), special->end());
      } else {
        out.insert(out.end(), ids.begin(), ids.end());
      }
    }
    return out;
  }

 private:
  std::vector<Item> single_;
};

class Sequence final : public PostProcessor {
 public:
  explicit Sequence(std::vector<std::unique_ptr<PostProcessor>> steps) : steps_(std::move(steps)) {}
  std::vector<TokenId> process(std::vector<TokenId> ids, bool addSpecialTokens) const override {
    for (const auto& step : steps_) ids = step->process(std::move(ids), addSpecialTokens);
    return ids;
  }

 private:
  std::vector<std::unique_ptr<PostProcessor>> steps_;
};

std::unique_ptr<PostProcessor> makeTemplate(const Json& description) {
  std::vector<Template::Item> items;
  const Json& specials = description.contains("special_tokens") ? description.at("special_tokens") : Json::object();
  auto specialIds = [&](const std::string& name) {
    const Json* special = detail::member(specials, name.c_str());
    if (special == nullptr) throw TokenizerError("Missing special token `" + name + "` in the template.");
    const Json& list = special->at("ids");
    if (!list.is_array()) throw TokenizerError("The ids of special token `" + name + "` are not a list.");
    std::vector<TokenId> ids;
    for (const auto& id : list) ids.push_back(detail::tokenIdOf(id));
    return ids;
  };
  const Json& single = description.at("single");
  if (single.is_string()) {
    std::istringstream words(single.get<std::string>());
    for (std::string word; words >> word;) {
      const std::string name = word.substr(0, word.find(':'));
      if (name == "$" || name == "$A" || name == "$0" || name == "$a") {
        items.emplace_back(std::monostate{});
      } else {
        items.emplace_back(specialIds(name));
      }
    }
  } else {
    for (const auto& fragment : single) {
      if (const Json* special = detail::member(fragment, "SpecialToken")) {
        items.emplace_back(specialIds(special->at("id").get<std::string>()));
      } else if (detail::member(fragment, "Sequence")) {
        items.emplace_back(std::monostate{});
      } else {
        throw TokenizerError("A template fragment is neither a SpecialToken nor a Sequence.");
      }
    }
  }
  return std::make_unique<Template>(std::move(items));
}

TokenId idOfPair(const Json& pair) { return detail::tokenIdOf(pair.at(1)); }

}  // namespace

namespace {

std::unique_ptr<PostProcessor> buildPostProcessor(const Json& description) {
  const std::string type = detail::typeOf(description, "post-processor");
  if (type == "TemplateProcessing") return makeTemplate(description);
  if (type == "ByteLevel") return std::make_unique<Identity>();
  if (type == "BertProcessing" || type == "RobertaProcessing") {
    return std::make_unique<Surround>(idOfPair(description.at("cls")), idOfPair(description.at("sep")));
  }
  if (type == "Sequence") {
    return std::make_unique<Sequence>(detail::sequenceSteps(description, "processors", makePostProcessor));
  }
  throw detail::unsupportedType("post-processor", type);
}

}  // namespace

std::unique_ptr<PostProcessor> makePostProcessor(const Json& description) {
  return detail::readingJson([&] { return buildPostProcessor(description); });
}

}  // namespace tokenizers
