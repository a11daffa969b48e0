#include "ZIZEZUderar/loading/UserInput.h"

#include <set>

namespace zizezuderar {

UserInput UserInput::fromText(std::string text, std::vector<UserInputImage> images, std::vector<UserInputVideo> videos,
                              std::vector<UserInputAudio> audios) {
  ChatMessage message{"user", std::move(text), std::move(images), std::move(videos), std::move(audios)};
  return UserInput(std::vector<ChatMessage>{std::move(message)});
}

UserInput::UserInput(Prompt prompt, std::vector<UserInputImage> images, std::vector<UserInputVideo> videos,
                     std::vector<UserInputAudio> audios, UserInputProcessing processing)
    : images(std::move(images)),
      videos(std::move(videos)),
      audios(std::move(audios)),
      processing(std::move(processing)),
      prompt_(std::move(prompt)) {
  collectChatMedia();
}

void UserInput::setPrompt(Prompt prompt) {
  prompt_ = std::move(prompt);
  collectChatMedia();
}

void UserInput::collectChatMedia() {
  const auto* chat = std::get_if<std::vector<ChatMessage>>(&prompt_);
  if (!chat) return;
  images.clear();
  videos.clear();
  audios.clear();
  for (const ChatMessage& message : *chat) {
    images.insert(images.end(), message.images.begin(), message.images.end());
    videos.insert(videos.end(), message.videos.begin(), message.videos.end());
    audios.insert(audios.end(), message.audios.begin(), message.audios.end());
  }
}

std::string UserInput::description() const {
  std::vector<std::string> pieces;
  if (const auto* text = std::get_if<std::string>(&prompt_)) {
    pieces.push_back(*text);
  } else if (const auto* messages = std::get_if<std::vector<MessageDictionary>>(&prompt_)) {
    for (const MessageDictionary& message : *messages) pieces.push_back(message.dump());
  } else {
    for (const ChatMessage& message : std::get<std::vector<ChatMessage>>(prompt_)) pieces.push_back(message.content);
  }
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) joined += (i ? "\n" : "") + pieces[i];
  return joined;
}

namespace {

bool containsSpecialToken(const Tokenizer& tokenizer, const std::vector<TokenId>& ids) {
  return tokenizer.decode(ids, false) != tokenizer.decode(ids, true);
}

void clearSpecialLabels(const Tokenizer& tokenizer, std::vector<UserInputImage>& images) {
  for (UserInputImage& image : images) {
    if (image.label && specialTokenNames(tokenizer, *image.label)) image.label.reset();
  }
}

}  // namespace

std::optional<std::vector<std::string>> specialTokenNames(const Tokenizer& tokenizer, const std::string& label) {
  const std::vector<TokenId> ids = tokenizer.encode(UserInputImage::promptText(label), false);
  if (!containsSpecialToken(tokenizer, ids)) return std::nullopt;
  std::vector<std::string> names;
  std::set<TokenId> seen;
  for (const TokenId id : ids) {
    if (!containsSpecialToken(tokenizer, {id}) || !seen.insert(id).second) continue;
    const std::optional<std::string> token = tokenizer.convertIdToToken(id);
    names.push_back(token ? *token : "token " + std::to_string(id));
  }
  return names;
}

UserInput UserInput::removingSpecialTokenLabels(const Tokenizer& tokenizer) const {
  UserInput cleaned = *this;
  clearSpecialLabels(tokenizer, cleaned.images);
  if (auto* chat = std::get_if<std::vector<ChatMessage>>(&cleaned.prompt_)) {
    for (ChatMessage& message : *chat) clearSpecialLabels(tokenizer, message.images);
  }
  return cleaned;
}

LMInput StandInUserInputProcessor::prepare(const UserInput&) const { throw UserInputError::notImplemented(); }

}  // namespace zizezuderar
