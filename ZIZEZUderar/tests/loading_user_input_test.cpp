// A model's user input: prompts and their media lists, picture labels,
// pixel arrays, picture files through libpng and libjpeg, and audio files
// through FFmpeg.
#include "ZIZEZUderar/loading/MessageGenerator.h"
#include "ZIZEZUderar/loading/UserInput.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "array/Ops.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <fstream>

namespace zizezuderar {
namespace {

namespace fs = std::filesystem;

UserInputImage labelled(const std::string& label) {
  return UserInputImage{RGBABitmap{1, 1, {0, 0, 0, 255}}, label};
}

TEST(UserInputTest, ChatPromptsCarryTheirMessagesMedia) {
  const UserInput single = UserInput::fromText("Look", {labelled("a"), labelled("b")});
  ASSERT_EQ(std::get<std::vector<ChatMessage>>(single.prompt()).size(), 1u);
  EXPECT_EQ(std::get<std::vector<ChatMessage>>(single.prompt())[0].role, "user");
  EXPECT_EQ(single.images.size(), 2u);

  const std::vector<ChatMessage> chat = {{"user", "one", {labelled("1")}, {}, {}},
                                         {"assistant", "two", {labelled("2")}, {}, {}}};
  UserInput input(chat, {labelled("ignored")});
  ASSERT_EQ(input.images.size(), 2u);
  EXPECT_EQ(input.images[1].label, "2");
  EXPECT_EQ(input.description(), "one\ntwo");
  input.setPrompt(std::string("plain"));
  EXPECT_EQ(input.images.size(), 2u);
  EXPECT_EQ(UserInput(std::string("text"), {labelled("kept")}).images.size(), 1u);
  const UserInput messages(std::vector<MessageDictionary>{MessageDictionary{{"role", "user"}}});
  EXPECT_EQ(messages.description(), R"({"role":"user"})");
}

// Letters and brackets, and the special token "<s>".
class SpecialTokenizer final : public Tokenizer {
 public:
  std::vector<TokenId> encode(std::string_view text, bool special) const override {
    return letters_.encode(text, special);
  }
  std::string decode(std::span<const TokenId> ids, bool skipSpecialTokens) const override {
    std::vector<TokenId> kept;
    for (TokenId id : ids) {
      if (!(skipSpecialTokens && id == 4)) kept.push_back(id);
    }
    return letters_.decode(kept, false);
  }
  std::optional<TokenId> convertTokenToId(std::string_view token) const override {
    return letters_.convertTokenToId(token);
  }
  std::optional<std::string> convertIdToToken(TokenId id) const override { return letters_.convertIdToToken(id); }
  std::optional<std::string> bosToken() const override { return std::nullopt; }
  std::optional<std::string> eosToken() const override { return std::nullopt; }
  std::optional<std::string> unknownToken() const override { return std::nullopt; }
  std::vector<TokenId> applyChatTemplate(const std::vector<TemplateValue>&, const std::optional<std::vector<TemplateValue>>&,
                                         const std::optional<TemplateValue>&) const override {
    return {};
  }

 private:
  testing::ByteTokenizer letters_{{"[", "]", "a", "b", "<s>"}};
};

TEST(UserInputTest, LabelsMarkersAndSpecialTokens) {
  EXPECT_EQ(labelled("a|b<c").labelMarkerCharacter(), '|');
  EXPECT_EQ(labelled("plain").labelMarkerCharacter(), std::nullopt);
  EXPECT_EQ((UserInputImage{RGBABitmap{}, std::nullopt}.labelMarkerCharacter()), std::nullopt);
  EXPECT_EQ(UserInputImage::promptText("cat"), "[cat]");

  // "<s>" is special: decoding without special tokens drops it.
  const SpecialTokenizer tokenizer;
  EXPECT_EQ(specialTokenNames(tokenizer, "ab"), std::nullopt);
  EXPECT_EQ(specialTokenNames(tokenizer, "a<s>b<s>"), std::vector<std::string>{"<s>"});
  const UserInput input = UserInput::fromText("x", {labelled("a<s>"), labelled("ab")});
  const UserInput cleaned = input.removingSpecialTokenLabels(tokenizer);
  EXPECT_EQ(cleaned.images[0].label, std::nullopt);
  EXPECT_EQ(cleaned.images[1].label, "ab");
  EXPECT_EQ(std::get<std::vector<ChatMessage>>(cleaned.prompt())[0].images[0].label, std::nullopt);
}

TEST(UserInputTest, PixelArraysBecomeRGBABitmaps) {
  const UserInputImage small{nd::full({2, 2, 3}, 0.5), std::nullopt};
  const RGBABitmap bitmap = small.asBitmap();
  EXPECT_EQ(bitmap.width, 2);
  EXPECT_EQ(bitmap.height, 2);
  EXPECT_EQ(bitmap.pixels, (std::vector<std::uint8_t>{127, 127, 127, 255, 127, 127, 127, 255, 127, 127, 127, 255,
                                                      127, 127, 127, 255}));
  const RGBABitmap channelsFirst = UserInputImage{nd::full({3, 4, 5}, 200.0), std::nullopt}.asBitmap();
  EXPECT_EQ(channelsFirst.width, 5);
  EXPECT_EQ(channelsFirst.height, 4);
  const struct {
    nd::Shape shape;
    std::string message;
  } refused[] = {{{5, 5, 5}, "Error processing image array: channel dimension must be last and 3/4: [5, 5, 5]."},
                 {{2, 2}, "Error processing image array: array must have 3 dimensions: 2."}};
  for (const auto& c : refused) {
    try {
      UserInputImage{nd::zeros(c.shape), std::nullopt}.asBitmap();
      ADD_FAILURE() << c.message;
    } catch (const UserInputError& error) {
      EXPECT_EQ(error.kind(), UserInputError::Kind::arrayError);
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

void writePNG(const fs::path& file, int width, int height, std::uint8_t value) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, value);
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr));
}

void writeJPEG(const fs::path& file, int width, int height, std::uint8_t value) {
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3, value);
  while (info.next_scanline < info.image_height) {
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(out);
}

TEST(UserInputTest, DecodesPictureFiles) {
  kyr::testing::TemporaryDirectory folder;
  writePNG(folder / "a.png", 3, 2, 90);
  writeJPEG(folder / "b.jpg", 8, 4, 200);
  const RGBABitmap png = UserInputImage{folder / "a.png", std::nullopt}.asBitmap();
  EXPECT_EQ(png.width, 3);
  EXPECT_EQ(png.height, 2);
  EXPECT_EQ(png.pixels[0], 90);
  EXPECT_EQ(png.pixels[3], 255);
  const RGBABitmap jpeg = UserInputImage{folder / "b.jpg", std::nullopt}.asBitmap();
  EXPECT_EQ(jpeg.width, 8);
  EXPECT_EQ(jpeg.height, 4);
  EXPECT_NEAR(jpeg.pixels[0], 200, 2);
  EXPECT_EQ(jpeg.pixels[3], 255);

  std::ofstream(folder / "c.png") << "\x89PNG but broken";
  std::ofstream(folder / "d.txt") << "not a picture";
  for (const char* name : {"c.png", "d.txt", "missing.png"}) {
    try {
      UserInputImage{folder / name, std::nullopt}.asBitmap();
      ADD_FAILURE() << name;
    } catch (const UserInputError& error) {
      EXPECT_EQ(error.what(), "Unable to load image from URL: " + (folder / name).string() + ".");
    }
  }
}

// The bytes of a file, and the file rewritten from bytes.
std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<std::uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST(UserInputTest, PicturesClaimingMorePixelsThanAcceptedAreRefusedBeforeDecoding) {
  kyr::testing::TemporaryDirectory folder;
  writePNG(folder / "huge.png", 3, 2, 90);
  std::string png = readBytes(folder / "huge.png");
  // IHDR: length (4), "IHDR" (4), width (4), height (4), ..., CRC after 13 bytes of data.
  putBigEndian(png, 16, 1000000, 4);
  putBigEndian(png, 20, 1000000, 4);
  putBigEndian(png, 29, crc32(std::string_view(png).substr(12, 17)), 4);
  std::ofstream(folder / "huge.png", std::ios::binary) << png;

  writeJPEG(folder / "huge.jpg", 8, 4, 200);
  std::string jpeg = readBytes(folder / "huge.jpg");
  const std::size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  // Start of frame: marker (2), length (2), precision (1), height (2), width (2).
  putBigEndian(jpeg, frame + 5, 40000, 2);
  putBigEndian(jpeg, frame + 7, 40000, 2);
  std::ofstream(folder / "huge.jpg", std::ios::binary) << jpeg;

  for (const char* name : {"huge.png", "huge.jpg"}) {
    EXPECT_THROW(UserInputImage({folder / name, std::nullopt}).asBitmap(), UserInputError) << name;
  }
}

// A 16-bit PCM WAV file of a sine wave.
void writeWAV(const fs::path& file, int sampleRate, int channels, int frames) {
  std::ofstream out(file, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = static_cast<std::uint32_t>(frames * channels * 2);
  out << "RIFF";
  u32(36 + bytes);
  out << "WAVEfmt ";
  u32(16);
  u16(1);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(sampleRate));
  u32(static_cast<std::uint32_t>(sampleRate * channels * 2));
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  out << "data";
  u32(bytes);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(16000 * std::sin(i * 0.05))));
  }
}

TEST(UserInputTest, ReadsAudioThroughTheRequestedFormat) {
  kyr::testing::TemporaryDirectory folder;
  writeWAV(folder / "clip.wav", 8000, 2, 8000);  // one second of stereo
  const UserInputAudio clip{folder / "clip.wav"};
  const nd::Array mono = clip.samples({.sampleRate = 16000, .channels = 1});
  EXPECT_EQ(mono.ndim(), 1);
  EXPECT_NEAR(static_cast<double>(mono.dim(0)), 16000, 200);
  // Mixing the two equal channels down keeps the wave (scaled by the mix).
  EXPECT_GT(nd::max(nd::abs(mono)).item<float>(), 0.4f);
  const nd::Array stereo = clip.samples({.sampleRate = 8000, .channels = 2});
  EXPECT_EQ(stereo.dim(0), 16000);
  EXPECT_NEAR(nd::max(nd::abs(stereo)).item<float>(), 16000.0 / 32768, 0.01);
  EXPECT_EQ(AudioProcessing(), (AudioProcessing{48000.0, 1}));

  // An array is returned as it is, whatever the processing says.
  const nd::Array given = nd::full({5}, 0.25);
  EXPECT_TRUE(nd::arrayEqual(UserInputAudio{given}.samples({.sampleRate = 1, .channels = 3}), given));

  writePNG(folder / "still.png", 2, 2, 0);
  try {
    UserInputAudio{folder / "still.png"}.samples();
    FAIL();
  } catch (const UserInputError& error) {
    EXPECT_EQ(error.kind(), UserInputError::Kind::noAudioData);
    EXPECT_EQ(error.what(), "No audio data in file: " + (folder / "still.png").string());
  }
  EXPECT_THROW(UserInputAudio{folder / "missing.wav"}.samples(), UserInputError);
}

TEST(UserInputTest, DecodesVideoFramesThroughFFmpeg) {
  kyr::testing::TemporaryDirectory folder;
  writePNG(folder / "still.png", 4, 3, 120);  // a picture file is a one-frame video
  const auto frames = UserInputVideo{folder / "still.png"}.frames();
  ASSERT_EQ(frames.size(), 1u);
  const RGBABitmap bitmap = frames[0].image.asBitmap();
  EXPECT_EQ(bitmap.width, 4);
  EXPECT_EQ(bitmap.height, 3);
  EXPECT_NEAR(bitmap.pixels[0], 120, 2);
  EXPECT_EQ(bitmap.pixels[3], 255);

  const std::vector<UserInputVideoFrame> given(3, frames[0]);
  EXPECT_EQ(UserInputVideo{given}.frames(2).size(), 2u);
  writeWAV(folder / "sound.wav", 8000, 1, 100);
  EXPECT_THROW(UserInputVideo{folder / "sound.wav"}.frames(), UserInputError);
}

TEST(UserInputTest, VideoSamplingViewsAndTheStandInProcessor) {
  VideoProcessing video;
  video.setTargetFramesPerSecond(2.0);
  video.setTargetFrames(std::nullopt);
  EXPECT_EQ(video.targetFramesPerSecond(), 2.0);
  video.setTargetFrames(8);
  EXPECT_EQ(video.targetFrames(), 8);
  EXPECT_EQ(video.targetFramesPerSecond(), std::nullopt);
  video.setTargetFrames(std::nullopt);
  EXPECT_EQ(video, VideoProcessing());

  try {
    StandInUserInputProcessor().prepare(UserInput(std::string()));
    FAIL();
  } catch (const UserInputError& error) {
    EXPECT_STREQ(error.what(), "This functionality is not implemented.");
  }
}

// Records the input it is asked to prepare.
class RecordingProcessor final : public UserInputProcessor {
 public:
  LMInput prepare(const UserInput& input) const override {
    seen = input;
    return LMInput(nd::zeros({1}, nd::Dtype::int64), std::nullopt);
  }
  mutable std::optional<UserInput> seen;
};

TEST(MessageGeneratorProcessorTest, RendersTheChatAndKeepsTheMedia) {
  auto recorder = std::make_shared<RecordingProcessor>();
  auto generator = std::make_shared<MessageGenerator>();
  const std::vector<ChatMessage> chat = {{"system", "be brief", {}, {}, {}},
                                         {"user", "look", {labelled("a<s>")}, {}, {}}};
  const UserInput input(chat);

  MessageGeneratorUserInputProcessor(recorder, generator).prepare(input);
  const auto& messages = std::get<std::vector<MessageDictionary>>(recorder->seen->prompt());
  EXPECT_EQ(messages, (std::vector<MessageDictionary>{{{"role", "system"}, {"content", "be brief"}},
                                                      {{"role", "user"}, {"content", "look"}}}));
  ASSERT_EQ(recorder->seen->images.size(), 1u);
  EXPECT_EQ(recorder->seen->images[0].label, "a<s>");

  MessageGeneratorUserInputProcessor(recorder, generator, std::make_shared<SpecialTokenizer>()).prepare(input);
  EXPECT_EQ(recorder->seen->images[0].label, std::nullopt);

  MessageGeneratorUserInputProcessor(recorder, generator).prepare(UserInput(std::string("hi")));
  EXPECT_EQ(std::get<std::vector<MessageDictionary>>(recorder->seen->prompt()),
            (std::vector<MessageDictionary>{{{"role", "user"}, {"content", "hi"}}}));
}

}  // namespace
}  // namespace zizezuderar
