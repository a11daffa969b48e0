#include "ZIZEZUderar/loading/MediaFiles.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>

#include <jpeglib.h>
#include <png.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace zizezuderar {

namespace {

// Pictures above this many pixels are refused before their pixels are
// allocated: a header can claim any size.
constexpr std::uint64_t kMaximumPixels = 100'000'000;

bool acceptableSize(std::uint64_t width, std::uint64_t height) { return width * height <= kMaximumPixels; }

std::optional<RGBABitmap> decodePNG(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  if (!acceptableSize(image.width, image.height)) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  RGBABitmap bitmap{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, bitmap.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return bitmap;
}

struct JPEGFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JPEGFailure*>(info->err)->jump, 1); }

std::optional<RGBABitmap> decodeJPEG(const std::filesystem::path& file) {
  std::unique_ptr<FILE, int (*)(FILE*)> stream(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!stream) return std::nullopt;
  jpeg_decompress_struct info{};
  JPEGFailure failure{};
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpegFailed;
  // Nothing with a destructor is made between here and the jump target, and
  // `result` itself is not changed after it: a jump back leaves it intact.
  const auto result = std::make_unique<RGBABitmap>();
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, stream.get());
  jpeg_read_header(&info, TRUE);
  if (!acceptableSize(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  result->width = info.output_width;
  result->height = info.output_height;
  result->pixels.resize(static_cast<std::size_t>(info.output_width) * info.output_height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = result->pixels.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return std::move(*result);
}

template <class T, void (*Free)(T**)>
struct FFmpegDeleter {
  void operator()(T* value) const { Free(&value); }
};

// A media file opened at its best stream of one kind, with that stream's
// decoder open.
struct OpenedStream {
  std::unique_ptr<AVFormatContext, FFmpegDeleter<AVFormatContext, avformat_close_input>> format;
  std::unique_ptr<AVCodecContext, FFmpegDeleter<AVCodecContext, avcodec_free_context>> decoder;
  int streamIndex = -1;
  const AVStream* stream = nullptr;
};

// Throws `missingStream` when the file has no stream of that kind, and
// unableToLoad when anything else fails.
OpenedStream openBestStream(const std::filesystem::path& file, AVMediaType kind, const UserInputError& missingStream) {
  OpenedStream opened;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) throw UserInputError::unableToLoad(file);
  opened.format.reset(format);
  if (avformat_find_stream_info(format, nullptr) < 0) throw UserInputError::unableToLoad(file);
  opened.streamIndex = av_find_best_stream(format, kind, -1, -1, nullptr, 0);
  if (opened.streamIndex < 0) throw missingStream;
  opened.stream = format->streams[opened.streamIndex];
  const AVCodec* codec = avcodec_find_decoder(opened.stream->codecpar->codec_id);
  if (!codec) throw UserInputError::unableToLoad(file);
  opened.decoder.reset(avcodec_alloc_context3(codec));
  if (!opened.decoder || avcodec_parameters_to_context(opened.decoder.get(), opened.stream->codecpar) < 0 ||
      avcodec_open2(opened.decoder.get(), codec, nullptr) < 0) {
    throw UserInputError::unableToLoad(file);
  }
  return opened;
}

}  // namespace

std::optional<RGBABitmap> decodePictureFile(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  unsigned char magic[4] = {};
  if (!stream.read(reinterpret_cast<char*>(magic), sizeof magic)) return std::nullopt;
  if (magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G') return decodePNG(file);
  if (magic[0] == 0xFF && magic[1] == 0xD8) return decodeJPEG(file);
  return std::nullopt;
}

std::vector<UserInputVideoFrame> decodeVideoFile(const std::filesystem::path& file, std::size_t maximumFrames) {
  const OpenedStream opened = openBestStream(file, AVMEDIA_TYPE_VIDEO, UserInputError::unableToLoad(file));
  AVFormatContext* const format = opened.format.get();
  AVCodecContext* const decoder = opened.decoder.get();
  const int streamIndex = opened.streamIndex;
  const AVStream* const stream = opened.stream;
  std::unique_ptr<AVPacket, FFmpegDeleter<AVPacket, av_packet_free>> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FFmpegDeleter<AVFrame, av_frame_free>> frame(av_frame_alloc());
  std::vector<UserInputVideoFrame> frames;
  const auto convert = [&](const AVFrame& input) {
    if (!acceptableSize(static_cast<std::uint64_t>(input.width), static_cast<std::uint64_t>(input.height))) {
      throw UserInputError::unableToLoad(file);
    }
    SwsContext* scaler = sws_getContext(input.width, input.height, static_cast<AVPixelFormat>(input.format), input.width,
                                        input.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) throw UserInputError::unableToLoad(file);
    RGBABitmap bitmap{input.width, input.height,
                      std::vector<std::uint8_t>(static_cast<std::size_t>(input.width) * input.height * 4)};
    std::uint8_t* planes[1] = {bitmap.pixels.data()};
    const int strides[1] = {input.width * 4};
    sws_scale(scaler, input.data, input.linesize, 0, input.height, planes, strides);
    sws_freeContext(scaler);
    const std::int64_t pts = input.best_effort_timestamp == AV_NOPTS_VALUE ? 0 : input.best_effort_timestamp;
    frames.push_back({UserInputImage{std::move(bitmap), std::nullopt}, pts * av_q2d(stream->time_base)});
  };
  const auto drain = [&] {
    while (frames.size() < maximumFrames && avcodec_receive_frame(decoder, frame.get()) == 0) {
      convert(*frame);
      av_frame_unref(frame.get());
    }
  };
  while (frames.size() < maximumFrames && av_read_frame(format, packet.get()) >= 0) {
    if (packet->stream_index == streamIndex) {
      if (avcodec_send_packet(decoder, packet.get()) < 0) {
        av_packet_unref(packet.get());
        throw UserInputError::unableToLoad(file);
      }
      drain();
    }
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(decoder, nullptr);
  drain();
  return frames;
}

std::vector<float> decodeAudioFile(const std::filesystem::path& file, double sampleRate, int channels) {
  const OpenedStream opened = openBestStream(file, AVMEDIA_TYPE_AUDIO, UserInputError::noAudioData(file));
  AVFormatContext* const format = opened.format.get();
  AVCodecContext* const decoder = opened.decoder.get();
  const int streamIndex = opened.streamIndex;
  AVChannelLayout outputLayout;
  av_channel_layout_default(&outputLayout, channels);
  SwrContext* resampling = nullptr;
  if (swr_alloc_set_opts2(&resampling, &outputLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(sampleRate),
                          &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0 ||
      swr_init(resampling) < 0) {
    swr_free(&resampling);
    throw UserInputError::unableToLoad(file);
  }
  std::unique_ptr<SwrContext, FFmpegDeleter<SwrContext, swr_free>> resampler(resampling);
  std::unique_ptr<AVPacket, FFmpegDeleter<AVPacket, av_packet_free>> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FFmpegDeleter<AVFrame, av_frame_free>> frame(av_frame_alloc());

  std::vector<float> samples;
  const auto convert = [&](const AVFrame* input) {
    const int capacity = swr_get_out_samples(resampler.get(), input ? input->nb_samples : 0);
    if (capacity <= 0) return;
    std::vector<float> chunk(static_cast<std::size_t>(capacity) * channels);
    auto* out = reinterpret_cast<std::uint8_t*>(chunk.data());
    const int produced = swr_convert(resampler.get(), &out, capacity,
                                     input ? const_cast<const std::uint8_t**>(input->extended_data) : nullptr,
                                     input ? input->nb_samples : 0);
    if (produced < 0) throw UserInputError::unableToLoad(file);
    samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced) * channels);
  };
  const auto drain = [&] {
    while (avcodec_receive_frame(decoder, frame.get()) == 0) {
      convert(frame.get());
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(format, packet.get()) >= 0) {
    if (packet->stream_index == streamIndex) {
      if (avcodec_send_packet(decoder, packet.get()) < 0) {
        av_packet_unref(packet.get());
        throw UserInputError::unableToLoad(file);
      }
      drain();
    }
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(decoder, nullptr);
  drain();
  convert(nullptr);  // what the resampler still holds
  return samples;
}

}  // namespace zizezuderar
