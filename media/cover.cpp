#include "media/cover.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/source_open.h"
#include "media/tone_map.h"
#include "media/transcoder.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

namespace media {
namespace {

// "<title>_<stamp>.png" must fit in one file-name element (255 bytes).
constexpr size_t kMaxTitleBytes = 200;

// Microseconds since 1970, never the same twice in this process, so two covers
// started in one microsecond still get two names.
int64_t UniqueStamp() {
  static std::atomic<int64_t> last{0};
  const int64_t now = platform::MicrosecondsSinceEpoch();
  int64_t previous = last.load();
  int64_t next;
  do {
    next = std::max(now, previous + 1);
  } while (!last.compare_exchange_weak(previous, next));
  return next;
}

constexpr int kCoverWidth = 1194;
constexpr int kCoverHeight = 768;

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

int StopAsked(void* process) {
  return static_cast<const platform::Process*>(process)->killed() ? 1 : 0;
}

// Bytes of a pixel of the packed formats the PNG encoder takes; 0 for the
// others (palette, one bit), which are left to the transcoder.
int PixelBytes(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_GRAY8: return 1;
    case AV_PIX_FMT_YA8:
    case AV_PIX_FMT_GRAY16BE: return 2;
    case AV_PIX_FMT_RGB24: return 3;
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_YA16BE: return 4;
    case AV_PIX_FMT_RGB48BE: return 6;
    case AV_PIX_FMT_RGBA64BE: return 8;
    default: return 0;
  }
}

// The transcoder turns a picture upright with transpose (a quarter turn) or
// both flips (half a turn). A mirrored or oddly angled matrix takes other
// filters: those pictures are left to it.
bool PlainTurn(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(int32_t)) return true;
  const int32_t* m = reinterpret_cast<const int32_t*>(data);
  if (static_cast<double>(m[0]) * m[4] - static_cast<double>(m[1]) * m[3] <= 0) return false;
  const double angle = av_display_rotation_get(m);
  return !std::isnan(angle) && StreamTurn(stream) % 90 == 0;
}

// The decoded frame turned clockwise, plane by plane, as the transcoder's
// transpose and flips turn it before its scale step: samples move whole,
// chroma planes with their own sides. Null for a layout that does not turn
// so (chroma halved one way only, bit-packed or paletted pictures).
FramePtr Turned(const AVFrame* in, int turn) {
  const AVPixelFormat format = static_cast<AVPixelFormat>(in->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc || desc->log2_chroma_w != desc->log2_chroma_h ||
      (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)))
    return nullptr;
  FramePtr out(av_frame_alloc());
  if (!out) return nullptr;
  const bool quarter = turn == 90 || turn == 270;
  out->width = quarter ? in->height : in->width;
  out->height = quarter ? in->width : in->height;
  out->format = in->format;
  if (av_frame_get_buffer(out.get(), 0) < 0 || av_frame_copy_props(out.get(), in) < 0)
    return nullptr;
  const int planes = av_pix_fmt_count_planes(format);
  for (int p = 0; p < planes; ++p) {
    int bytes = 0;  // of one sample of this plane
    for (int c = 0; c < desc->nb_components; ++c)
      if (desc->comp[c].plane == p) bytes = desc->comp[c].step;
    if (bytes <= 0) return nullptr;
    const int shift = p == 1 || p == 2 ? desc->log2_chroma_w : 0;
    const int inWidth = AV_CEIL_RSHIFT(in->width, shift);
    const int inHeight = AV_CEIL_RSHIFT(in->height, shift);
    const int outWidth = quarter ? inHeight : inWidth;
    const int outHeight = quarter ? inWidth : inHeight;
    for (int r = 0; r < outHeight; ++r) {
      uint8_t* to = out->data[p] + static_cast<ptrdiff_t>(r) * out->linesize[p];
      for (int c = 0; c < outWidth; ++c, to += bytes) {
        int fromRow = 0, fromColumn = 0;
        if (turn == 90) {
          fromRow = inHeight - 1 - c;
          fromColumn = r;
        } else if (turn == 270) {
          fromRow = c;
          fromColumn = inWidth - 1 - r;
        } else {
          fromRow = inHeight - 1 - r;
          fromColumn = inWidth - 1 - c;
        }
        memcpy(to,
               in->data[p] + static_cast<ptrdiff_t>(fromRow) * in->linesize[p] +
                   static_cast<ptrdiff_t>(fromColumn) * bytes,
               bytes);
      }
    }
  }
  // A stored pixel's shape turns with it.
  if (quarter && out->sample_aspect_ratio.num != 0)
    out->sample_aspect_ratio = av_inv_q(out->sample_aspect_ratio);
  return out;
}

// One try at the cover picture. Late: a seek landed past the pictured frame.
enum class Attempt { Made, NoPicture, Stopped, Unreadable, Late };

class CoverReader {
 public:
  CoverReader(const std::string& source, const MediaInfo& info, const std::string& coverPath,
              const platform::Process& stop)
      : source_(source), info_(info), coverPath_(coverPath), stop_(stop) {}

  Attempt Run(bool seek) {
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened) return Attempt::Unreadable;
    opened->interrupt_callback.callback = StopAsked;
    opened->interrupt_callback.opaque = const_cast<platform::Process*>(&stop_);
    std::string error;
    if (OpenSourceFile(source_, &opened, nullptr, &error) < 0) return Ended();
    InputPtr input(opened);
    // What the transcoder reads with -f: another demuxer now means another file.
    if (DemuxerName(opened->iformat) != info_.inputFormat) return Attempt::Unreadable;
    if (avformat_find_stream_info(opened, nullptr) < 0) return Ended();

    // The transcoder's choice among several pictures is its own; cover art
    // beside a real picture is never chosen.
    int index = -1, real = 0, art = 0;
    for (unsigned i = 0; i < opened->nb_streams; ++i) {
      const AVStream* stream = opened->streams[i];
      if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        ++art;
      } else {
        ++real;
        index = static_cast<int>(i);
      }
    }
    if (real == 0 && art == 0) return Attempt::NoPicture;
    if (real != 1) return Attempt::Unreadable;
    AVStream* stream = opened->streams[index];
    if (!PlainTurn(stream)) return Attempt::Unreadable;
    for (unsigned i = 0; i < opened->nb_streams; ++i)
      if (static_cast<int>(i) != index) opened->streams[i]->discard = AVDISCARD_ALL;

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return Attempt::Unreadable;
    CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
      return Attempt::Unreadable;
    decoder->pkt_timebase = stream->time_base;
    // Slices only: frame threads hold several frames in flight before the
    // first comes out, which one picture does not need.
    decoder->thread_count = 0;
    decoder->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return Attempt::Unreadable;

    // The transcoder counts time from the file's start and pictures the
    // first frame at or after the cover's second (its output -ss); without
    // one, the first frame.
    const AVRational base = stream->time_base;
    const int64_t shift = opened->start_time != AV_NOPTS_VALUE
                              ? av_rescale_q(-opened->start_time, AV_TIME_BASE_Q, base)
                              : 0;
    const bool timed = info_.coverSeekSeconds > 0;
    const int64_t target =
        av_rescale_q(static_cast<int64_t>(info_.coverSeekSeconds) * AV_TIME_BASE,
                     AV_TIME_BASE_Q, base);
    bool sought = false;
    if (timed && seek) {
      // To the key frame at or before it: decoding on from there gives the
      // frames that decoding from the start gives.
      sought = avformat_seek_file(opened, index, INT64_MIN, target - shift, target - shift, 0) >= 0;
      if (!sought) return Attempt::Late;
    }

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return Attempt::Unreadable;
    bool draining = false, first = true;
    for (;;) {
      if (stop_.killed()) return Attempt::Stopped;
      if (!draining) {
        const int rc = av_read_frame(opened, packet.get());
        if (rc < 0) {
          if (stop_.killed()) return Attempt::Stopped;
          draining = true;
          avcodec_send_packet(decoder.get(), nullptr);
        } else {
          // A broken packet is passed over, as the transcoder does.
          if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
          av_packet_unref(packet.get());
        }
      }
      for (;;) {
        const int rc = avcodec_receive_frame(decoder.get(), frame.get());
        if (rc == AVERROR(EAGAIN) && !draining) break;
        if (rc < 0) return Attempt::Unreadable;  // ended before the pictured time
        if (timed) {
          if (frame->best_effort_timestamp == AV_NOPTS_VALUE) return Attempt::Unreadable;
          const int64_t at = frame->best_effort_timestamp + shift;
          if (first && sought && at > target) return Attempt::Late;
          first = false;
          if (at < target) {
            av_frame_unref(frame.get());
            continue;
          }
        }
        return Write(frame.get(), StreamTurn(stream));
      }
    }
  }

 private:
  Attempt Ended() const { return stop_.killed() ? Attempt::Stopped : Attempt::Unreadable; }

  // Turns and scales the frame as the transcoder's graph does (its scale
  // step with -s: bicubic, the frame's own matrix and range, straight to the
  // encoder's best format) and writes it with the PNG encoder.
  Attempt Write(const AVFrame* decoded, int turn) {
    FramePtr turned;
    if (turn != 0) {
      turned = Turned(decoded, turn);
      if (!turned) return Attempt::Unreadable;
    }
    const AVFrame* frame = turned ? turned.get() : decoded;
    const AVPixelFormat source = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source);
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)))
      return Attempt::Unreadable;
    const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!png || !png->pix_fmts) return Attempt::Unreadable;
    // The filter graph's pick: alpha counts when the source has it.
    const int alpha = desc->nb_components % 2 == 0;
    const AVPixelFormat target = avcodec_find_best_pix_fmt_of_list(png->pix_fmts, source, alpha,
                                                                   nullptr);
    if (PixelBytes(target) == 0 || !sws_isSupportedInput(source) ||
        !sws_isSupportedOutput(target))
      return Attempt::Unreadable;

    ScalerPtr scaler(sws_getContext(frame->width, frame->height, source, kCoverWidth,
                                    kCoverHeight, target, SWS_BICUBIC, nullptr, nullptr,
                                    nullptr));
    if (!scaler) return Attempt::Unreadable;
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceFull = 0, targetFull = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(scaler.get(), &inverse, &sourceFull, &table, &targetFull,
                                 &brightness, &contrast, &saturation) >= 0) {
      // The scale step's reading of the frame's matrix: unknown ones as BT.601.
      int matrix = frame->colorspace;
      if (matrix < 1 || matrix > 10 || matrix == 8) matrix = AVCOL_SPC_BT470BG;
      const int* coefficients = sws_getCoefficients(matrix);
      if (frame->color_range != AVCOL_RANGE_UNSPECIFIED)
        sourceFull = frame->color_range == AVCOL_RANGE_JPEG;
      sws_setColorspaceDetails(scaler.get(), coefficients, sourceFull, coefficients, targetFull,
                               brightness, contrast, saturation);
    }
    FramePtr picture(av_frame_alloc());
    if (!picture) return Attempt::Unreadable;
    picture->width = kCoverWidth;
    picture->height = kCoverHeight;
    picture->format = target;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return Attempt::Unreadable;
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, picture->data,
              picture->linesize);
    if (stop_.killed()) return Attempt::Stopped;

    // The pixel shape the scale step states: the source's, stretched.
    AVRational sar = frame->sample_aspect_ratio;
    if (sar.num != 0)
      sar = av_mul_q(AVRational{kCoverHeight * frame->width, kCoverWidth * frame->height}, sar);

    CodecPtr encoder(avcodec_alloc_context3(png));
    if (!encoder) return Attempt::Unreadable;
    encoder->width = kCoverWidth;
    encoder->height = kCoverHeight;
    encoder->pix_fmt = target;
    encoder->time_base = AVRational{1, 25};
    encoder->sample_aspect_ratio = sar;
    if (avcodec_open2(encoder.get(), png, nullptr) < 0) return Attempt::Unreadable;
    picture->pts = 0;
    picture->sample_aspect_ratio = sar;
    picture->color_primaries = frame->color_primaries;
    picture->color_trc = frame->color_trc;
    PacketPtr packet(av_packet_alloc());
    if (!packet || avcodec_send_frame(encoder.get(), picture.get()) < 0 ||
        avcodec_receive_packet(encoder.get(), packet.get()) < 0)
      return Attempt::Unreadable;
    if (stop_.killed()) return Attempt::Stopped;

    FILE* file = fopen(coverPath_.c_str(), "wbe");
    if (!file) return Attempt::Unreadable;
    const bool written =
        fwrite(packet->data, 1, static_cast<size_t>(packet->size), file) ==
        static_cast<size_t>(packet->size);
    if (fclose(file) != 0 || !written) {
      platform::DeleteFile(coverPath_);
      return Attempt::Unreadable;
    }
    return Attempt::Made;
  }

  const std::string source_;
  const MediaInfo& info_;
  const std::string& coverPath_;
  const platform::Process& stop_;
};

}  // namespace

CoverRender RenderCover(const std::string& source, const MediaInfo& info,
                        const std::string& coverPath, const platform::Process& stop) {
  if (stop.killed()) return CoverRender::Stopped;
  // Tone mapping takes the transcoder's zscale steps.
  if (!ToneMapSteps(info).empty() || info.inputFormat.empty()) return CoverRender::Unreadable;
  CoverReader reader(platform::AbsolutePath(source), info, coverPath, stop);
  Attempt attempt = reader.Run(true);
  // The seek found no key frame before the time: read from the start.
  if (attempt == Attempt::Late) attempt = reader.Run(false);
  switch (attempt) {
    case Attempt::Made: return CoverRender::Made;
    case Attempt::NoPicture: return CoverRender::NoPicture;
    case Attempt::Stopped: return CoverRender::Stopped;
    default: return CoverRender::Unreadable;
  }
}

std::vector<std::string> CoverCommand(const std::string& transcoder, const std::string& source,
                                      const std::string& inputFormat, int coverSeekSeconds,
                                      const std::string& coverPath,
                                      const std::string& toneMap) {
  std::vector<std::string> args = {transcoder, "-hide_banner"};
  const std::vector<std::string> input = TranscoderInputOptions(inputFormat);
  args.insert(args.end(), input.begin(), input.end());
  // Absolute names: a relative one holding ':' would be read as a protocol, one
  // starting with '-' as an option.
  args.insert(args.end(),
              {"-i", platform::AbsolutePath(source), "-y", "-f", "image2", "-t", "0.01"});
  if (coverSeekSeconds > 0) {
    args.insert(args.end(), {"-ss", platform::Format("%02d:%02d:%02d", coverSeekSeconds / 3600,
                                                     coverSeekSeconds / 60 % 60,
                                                     coverSeekSeconds % 60)});
  }
  if (!toneMap.empty()) {
    // The frames before the pictured one are dropped before the costly steps.
    const std::string skip =
        coverSeekSeconds > 0 ? platform::Format("trim=start=%d,", coverSeekSeconds) : "";
    args.insert(args.end(), {"-vf", skip + toneMap});
  }
  // One picture under its name as it stands: without -update the muxer reads a
  // '%' in the title as a frame-number pattern and writes nothing.
  args.insert(args.end(), {"-s", platform::Format("%dx%d", kCoverWidth, kCoverHeight), "-update",
                           "1", platform::AbsolutePath(coverPath)});
  return args;
}

bool MakeCover(const std::string& source, MediaInfo& info, const std::string& coverDir,
               const std::string& workDir, platform::Process& process) {
  if (!info.coverPath.empty() && platform::IsRegularFile(info.coverPath)) return true;
  // Left to guess, the transcoder would follow a playlist to the files it names.
  if (info.inputFormat.empty() ||
      ReadsBeyondItself(av_find_input_format(info.inputFormat.c_str())))
    return false;

  const std::string dir = platform::AbsolutePath(coverDir);
  platform::CreateFolders(dir);
  info.coverPath = platform::JoinPath(
      dir, platform::Format("%s_%lld.png",
                            platform::TruncateUtf8Bytes(info.title, kMaxTitleBytes).c_str(),
                            static_cast<long long>(UniqueStamp())));

  switch (RenderCover(source, info, info.coverPath, process)) {
    case CoverRender::Made: return true;
    case CoverRender::NoPicture:
    case CoverRender::Stopped: return false;
    case CoverRender::Unreadable: break;  // the transcoder may read more
  }

  const std::string transcoder = TranscoderPath();
  if (transcoder.empty()) return false;
  platform::ProcessOptions options;
  options.workDir = workDir;
  options.killWithParent = true;
  if (!process.start(
          CoverCommand(transcoder, source, info.inputFormat, info.coverSeekSeconds, info.coverPath,
                       ToneMapSteps(info)),
          options))
    return false;
  if (process.wait() != 0) {
    // Killed or failed: a half-written picture must not pass for the cover.
    platform::DeleteFile(info.coverPath);
    return false;
  }
  return platform::FileSize(info.coverPath) > 0;
}

}  // namespace media
