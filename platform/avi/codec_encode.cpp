// Video encoding on libavcodec: 32-bit bottom-up frames in, chunks out that
// the source stream's own decoder reads as part of that stream.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/common.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/avi/avi_internal.h"
#include "platform/avi/codec.h"
#include "platform/avi/codec_picture.h"

namespace {

// Decoded pictures repeat each chroma sample over its block; an area average
// gives that sample back when the picture is subsampled again.
constexpr int kToCodecFlags = SWS_AREA | SWS_ACCURATE_RND;

// Uncompressed DIB targets are packed here.
struct RawTarget {
    uint32_t bits = 0;
    size_t stride = 0;
    bool bottomUp = true;
    bool rgb565 = false;
    std::map<uint32_t, uint8_t> paletteIndex; // 0xRRGGBB -> entry
};

// What a context of the stream's codec is opened from, kept for the probe's own.
struct EncoderSetup {
    const AVCodec* codec = nullptr;
    AviStreamInfo info;
    BitmapInfoHeader header;
    std::vector<uint8_t> format;
    AviCompressOptions options;
    AVPixelFormat pixFmt = AV_PIX_FMT_NONE;
    int32_t width = 0;
    int32_t height = 0;
};

} // namespace

struct VideoEncoder {
    AVCodecContext* ctx = nullptr;
    RawTarget raw;
    OwnEncoder* own = nullptr; // our own key-frame encoder, for codecs libavcodec only decodes
    // Microsoft Video 1 is coded here, exactly, not by libavcodec.
    Msvideo1Coder* msvideo1 = nullptr;
    std::vector<uint8_t> palette; // the format block's colour table
    std::vector<uint16_t> samples;
    // Cinepak pictures its decoder made are coded here exactly; others by libavcodec.
    CinepakCoder* cinepak = nullptr;
    uint32_t keyFrameEvery = 0;
    uint64_t coded = 0;
    int32_t width = 0;
    int32_t height = 0;
    SwsContext* sws = nullptr;
    std::vector<uint8_t> topDown;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int64_t pts = 0;
    bool draining = false;
    // The source's encoder identification, repeated after our in-band VOLs:
    // the decoder picks its workarounds from the first one it meets, and
    // they must be the ones the copied frames were decoded with.
    std::vector<uint8_t> userData;
    std::deque<std::pair<std::vector<uint8_t>, bool>> chunks;
    // Lossy codecs: the chunks decoded again and compared with their
    // pictures, and the quality level that follows (x264's crf, or the
    // quantiser), made finer from frame `steeredAt` on where a picture fell short.
    QualityCheck* check = nullptr;
    int level = 0;
    int64_t steeredAt = 0;
    EncoderSetup setup;
    std::vector<uint8_t> outFormat;
    // Until the probe has run: the first frames, and the check of the probe's own chunks.
    std::vector<AVFrame*> held;
    QualityCheck* probeCheck = nullptr;
    bool probed = false;
};

namespace {

struct EncoderName {
    uint32_t fourcc;
    const char* encoder;
    const char* description;
};

// The FourCCs the compressor list offers, with the libavcodec encoder that
// writes them (nullptr: written here).
const EncoderName kEncoders[] = {
    {FourCC('M', 'J', 'P', 'G'), "mjpeg", "Motion JPEG"},
    {FourCC('H', '2', '6', '4'), "libx264", "H.264 (x264)"},
    {FourCC('X', '2', '6', '4'), "libx264", "H.264 (x264)"},
    {FourCC('X', 'V', 'I', 'D'), "mpeg4", "MPEG-4 Part 2 (Xvid compatible)"},
    {FourCC('D', 'I', 'V', 'X'), "mpeg4", "MPEG-4 Part 2 (DivX compatible)"},
    {FourCC('D', 'X', '5', '0'), "mpeg4", "MPEG-4 Part 2 (DivX 5 compatible)"},
    {FourCC('F', 'M', 'P', '4'), "mpeg4", "MPEG-4 Part 2 (FFmpeg)"},
    {FourCC('H', 'F', 'Y', 'U'), "huffyuv", "Huffyuv"},
    {FourCC('F', 'F', 'V', 'H'), "ffvhuff", "Huffyuv FFmpeg variant"},
    {FourCC('U', 'L', 'R', 'G'), "utvideo", "Ut Video RGB"},
    {FourCC('U', 'L', 'R', 'A'), "utvideo", "Ut Video RGBA"},
    {FourCC('U', 'L', 'Y', '0'), "utvideo", "Ut Video YUV 4:2:0"},
    {FourCC('U', 'L', 'Y', '2'), "utvideo", "Ut Video YUV 4:2:2"},
    {FourCC('U', 'L', 'Y', '4'), "utvideo", "Ut Video YUV 4:4:4"},
    {FourCC('U', 'L', 'H', '0'), "utvideo", "Ut Video YUV 4:2:0 (BT.709)"},
    {FourCC('U', 'L', 'H', '2'), "utvideo", "Ut Video YUV 4:2:2 (BT.709)"},
    {FourCC('U', 'L', 'H', '4'), "utvideo", "Ut Video YUV 4:4:4 (BT.709)"},
    {FourCC('F', 'F', 'V', '1'), "ffv1", "FFV1 lossless"},
    {FourCC('Z', 'M', 'B', 'V'), "zmbv", "Zip Motion Blocks Video"},
    {FourCC('M', 'S', 'V', 'C'), nullptr, "Microsoft Video 1"},
    {FourCC('C', 'R', 'A', 'M'), nullptr, "Microsoft Video 1"},
    {FourCC('c', 'v', 'i', 'd'), "cinepak", "Cinepak"},
    {FourCC('Z', 'L', 'I', 'B'), "zlib", "LCL ZLIB"},
    {FourCC('M', 'A', 'G', 'Y'), "magicyuv", "MagicYUV"},
    {FourCC('D', 'I', 'B', ' '), nullptr, "Uncompressed RGB"},
};

std::string FourCCText(uint32_t f) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char((f >> (8 * i)) & 0xFF);
    return s;
}

bool HasPixFmt(const AVCodec* codec, AVPixelFormat fmt) {
    if (!codec->pix_fmts) return false;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == fmt) return true;
    return false;
}

const AVCodec* EncoderFor(int codecId) {
    if (codecId == AV_CODEC_ID_H264) return avcodec_find_encoder_by_name("libx264");
    if (codecId == AV_CODEC_ID_MPEG4) return avcodec_find_encoder_by_name("mpeg4");
    return avcodec_find_encoder(AVCodecID(codecId));
}

// Ut Video names its layout in the FourCC; the decoder tells it only with extra data.
AVPixelFormat UtvideoPixFmt(uint32_t compression) {
    switch (compression) {
    case FourCC('U', 'L', 'R', 'G'): return AV_PIX_FMT_GBRP;
    case FourCC('U', 'L', 'R', 'A'): return AV_PIX_FMT_GBRAP;
    case FourCC('U', 'L', 'Y', '0'):
    case FourCC('U', 'L', 'H', '0'): return AV_PIX_FMT_YUV420P;
    case FourCC('U', 'L', 'Y', '2'):
    case FourCC('U', 'L', 'H', '2'): return AV_PIX_FMT_YUV422P;
    case FourCC('U', 'L', 'Y', '4'):
    case FourCC('U', 'L', 'H', '4'): return AV_PIX_FMT_YUV444P;
    default: return AV_PIX_FMT_NONE;
    }
}

bool IsUtvideoBt709(uint32_t compression) {
    return (compression & 0xFFFFFF) == (FourCC('U', 'L', 'H', '0') & 0xFFFFFF);
}

// The pixel format to encode in when the decoder does not announce the source's.
AVPixelFormat DefaultPixFmt(const AVCodec* codec, const BitmapInfoHeader& h) {
    switch (codec->id) {
    // Re-subsampling the chroma of decoded pictures costs far more than the
    // transform does: full chroma keeps a piece transparent.
    case AV_CODEC_ID_MJPEG: return AV_PIX_FMT_YUVJ444P;
    case AV_CODEC_ID_HUFFYUV:
    case AV_CODEC_ID_FFVHUFF:
        if (h.bitCount == 16) return AV_PIX_FMT_YUV422P;
        return h.bitCount == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGB24;
    case AV_CODEC_ID_ZMBV:
        // ffmpeg writes 24 in the header of its 32-bit ZMBV files.
        if (h.bitCount == 16) return AV_PIX_FMT_RGB565LE;
        if (h.bitCount == 15) return AV_PIX_FMT_RGB555LE;
        return h.bitCount == 32 || h.bitCount == 24 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_NONE;
    case AV_CODEC_ID_FFV1: return AV_PIX_FMT_BGR0;
    case AV_CODEC_ID_UTVIDEO: return UtvideoPixFmt(h.compression);
    default: break;
    }
    if (HasPixFmt(codec, AV_PIX_FMT_YUV420P)) return AV_PIX_FMT_YUV420P;
    return codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_NONE;
}

// ZMBV names its pixel format in each key frame, after the flags, version and compression bytes.
AVPixelFormat ZmbvPixFmt(const std::vector<uint8_t>& keyChunk) {
    if (keyChunk.size() < 7 || !(keyChunk[0] & 1)) return AV_PIX_FMT_NONE;
    switch (keyChunk[4]) {
    case 5: return AV_PIX_FMT_RGB555LE;
    case 6: return AV_PIX_FMT_RGB565LE;
    case 8: return AV_PIX_FMT_BGR0;
    default: return AV_PIX_FMT_NONE;
    }
}

// The layout the source's decoder gives the key frame's picture in.
AVPixelFormat DecodedPixFmt(const AviStreamInfo& info, const std::vector<uint8_t>& format,
                            const std::vector<uint8_t>& keyChunk) {
    VideoDecoder* d = keyChunk.empty() ? nullptr : VideoDecoderOpen(info, format);
    if (!d) return AV_PIX_FMT_NONE;
    const std::vector<uint8_t>* dib = nullptr;
    VideoDecoderSend(d, 0, keyChunk.data(), keyChunk.size());
    VideoDecoderDrain(d);
    const AVFrame* f = VideoDecoderPicture(d, 0, dib) == PictureState::Ready ? VideoDecoderShownPicture(d) : nullptr;
    const AVPixelFormat fmt = f ? AVPixelFormat(f->format) : AV_PIX_FMT_NONE;
    VideoDecoderClose(d);
    return fmt;
}

AVPixelFormat ChoosePixFmt(const AVCodec* codec, const AviStreamInfo& info, const std::vector<uint8_t>& format,
                           const BitmapInfoHeader& h, const std::vector<uint8_t>& keyChunk) {
    // The ZMBV decoder's first guess means nothing before it has seen a key
    // frame; FFV1 without extra data names its layout in key frames only, and
    // the decoder refuses a piece whose layout differs.  H.264 with in-band
    // parameters names it in the key frame's SPS: a 4:2:0 head in a 4:4:4
    // stream would lose most of its colour.
    AVPixelFormat source = codec->id == AV_CODEC_ID_ZMBV ? ZmbvPixFmt(keyChunk)
                                                         : AVPixelFormat(VideoSourcePixelFormat(info, format));
    const bool namedInKeyFrames = codec->id == AV_CODEC_ID_FFV1 || codec->id == AV_CODEC_ID_H264;
    if (namedInKeyFrames && source == AV_PIX_FMT_NONE) source = DecodedPixFmt(info, format, keyChunk);
    if (source != AV_PIX_FMT_NONE && HasPixFmt(codec, source)) return source;
    return DefaultPixFmt(codec, h);
}

AVRational FrameDuration(const AviStreamInfo& info) {
    AVRational tb = {int(info.scale), int(info.rate)};
    if (info.scale == 0 || info.rate == 0 || info.scale > INT32_MAX || info.rate > INT32_MAX) tb = {1, 25};
    av_reduce(&tb.num, &tb.den, tb.num, tb.den, 65535);
    return tb;
}

// A lossy head is encoded as a user's own settings would encode it: at the
// coarsest constant quality that keeps its pictures at kHeadAimPsnr or more
// against the decoded source, a little above the 45 dB aimed at so that
// the pictures between the ones compared hold it too.  A picture found
// below it makes the frames after it finer (x264's crf a step for about
// every 0.7 dB short; a quantiser one less).
constexpr double kHeadAimPsnr = 46.0;
constexpr double kX264DbPerCrf = 0.7;
constexpr const char* kHeadX264Preset = "veryfast";
// Screen recordings of crf 14 to 30 come out at 45 to 48 dB here, two to
// three times smaller than at crf 6.
constexpr int kHeadX264Crf = 21;
constexpr int kHeadX264FinestCrf = 6;
constexpr int kHeadX264Threads = 6;
// MPEG-4 starts at quantiser 2, its first frame (the seam) tried alone and
// made finer where it falls short.  JPEG frames stand alone, so each is
// encoded again one quantiser finer until it holds the aim, from a coarse
// one down (the source's own quantiser can give its pictures back).
constexpr int kHeadMpeg4Quantiser = 2;
constexpr int kHeadMjpegQuantiser = 8;
constexpr int kFinestQuantiser = 1;
constexpr int kHeadKeyFrameEvery = 300;
// JPEG frames cost little for a few dB more: they aim higher, so that the
// pictures of another size stretched into them hold 45 dB against any
// reader's scaler too, not only ours.
constexpr double kJpegAimPsnr = 48.0;
// x264's first frames are encoded once ahead with a context of their own,
// compared, and the crf stepped from what they showed: a head shorter than
// its delay (lookahead and frame threads) is over before anything it gives
// out could steer it.  The other codecs keep each chunk with its frame, as
// the writers around them expect, and are steered from the first frame on.
constexpr size_t kProbeFrames = 8;
// While an x264 head is encoded every third picture is compared: enough to
// follow the quality, while the pictures kept for its delay stay few.
constexpr int64_t kX264CompareEvery = 3;
constexpr int64_t kProbeCompareEvery = 2;
constexpr int kHeadX264CoarsestCrf = 30;

int StartLevel(int codecId) {
    switch (codecId) {
    case AV_CODEC_ID_H264: return kHeadX264Crf;
    case AV_CODEC_ID_MPEG4: return kHeadMpeg4Quantiser;
    case AV_CODEC_ID_MJPEG: return kHeadMjpegQuantiser;
    default: return 0;
    }
}

int FinestLevel(int codecId) { return codecId == AV_CODEC_ID_H264 ? kHeadX264FinestCrf : kFinestQuantiser; }

// The quantiser is the frame's own (its quality), fixed over the frame.
void FrameQuantisers(AVCodecContext* c, int coarsest) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * coarsest;
    c->qmin = kFinestQuantiser;
    c->qmax = coarsest;
    c->mb_lmin = FF_QP2LAMBDA * kFinestQuantiser;
    c->mb_lmax = FF_QP2LAMBDA * coarsest;
}

bool SetMpeg4(AVCodecContext* c, const std::vector<uint8_t>& format, const std::vector<uint8_t>& keyChunk) {
    FrameQuantisers(c, kHeadMpeg4Quantiser);
    c->b_quant_factor = 1;
    c->b_quant_offset = 0;
    // No encoder identification in the user data: the source's own tells
    // the decoder which workarounds its frames need.
    c->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_CLOSED_GOP;
    av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN); // closed GOPs need it
    Mpeg4Vol vol;
    const bool inFormat = format.size() > 40 && ReadMpeg4Vol(format.data() + 40, format.size() - 40, vol);
    if (!inFormat && !ReadMpeg4Vol(keyChunk.data(), keyChunk.size(), vol)) return true;
    // ffmpeg loses a frame where the decoder's delay changes, so B-frames
    // follow the source's.
    c->max_b_frames = vol.lowDelay ? 0 : 2;
    if (!inFormat) return true;
    // Frames after the piece read their VOL from the format block, and ours
    // replaces it in the decoder: every field they depend on must agree.
    if (!vol.supported || vol.dataPartitioned) return false;
    c->time_base = {int(vol.fixedIncrement ? vol.fixedIncrement : 1), int(vol.timeResolution)};
    if (vol.quarterPel) c->flags |= AV_CODEC_FLAG_QPEL;
    if (vol.interlaced) c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    if (vol.mpegQuant) av_opt_set_int(c->priv_data, "mpeg_quant", 1, 0);
    if (vol.customIntra) {
        c->intra_matrix = static_cast<uint16_t*>(av_malloc(sizeof vol.intraMatrix));
        if (!c->intra_matrix) return false;
        memcpy(c->intra_matrix, vol.intraMatrix, sizeof vol.intraMatrix);
    }
    if (vol.customInter) {
        c->inter_matrix = static_cast<uint16_t*>(av_malloc(sizeof vol.interMatrix));
        if (!c->inter_matrix) return false;
        memcpy(c->inter_matrix, vol.interMatrix, sizeof vol.interMatrix);
    }
    return true;
}

void SetX264(AVCodecContext* c) {
    // SPS/PPS before every IDR (no global header), every key frame an IDR.
    av_opt_set(c->priv_data, "preset", kHeadX264Preset, 0);
    av_opt_set_int(c->priv_data, "forced-idr", 1, 0);
    av_opt_set(c->priv_data, "tune", "psnr", 0);
    // x264 keeps its frames in order itself: frame threads, no forced slices.
    // Each thread holds pictures of its own; past six a head gets no faster
    // while the memory grows (a 720p head: 240 MiB with six, 400 with all cores).
    c->thread_type = FF_THREAD_FRAME;
    c->thread_count = kHeadX264Threads;
}

// Huffyuv-style prediction and context flags live in the format block's
// first bytes; the decoder reads the code tables from there too.
void SetHuffyuv(AVCodecContext* c, const std::vector<uint8_t>& format) {
    if (format.size() < 44) return;
    av_opt_set_int(c->priv_data, "pred", format[40] & 0x3F, 0);
    av_opt_set_int(c->priv_data, "context", (format[42] & 0x40) ? 1 : 0, 0);
    if ((format[42] & 0x30) == 0x10) c->flags |= AV_CODEC_FLAG_INTERLACED_ME;
}

void SetUtvideo(AVCodecContext* c, const std::vector<uint8_t>& format) {
    if (format.size() < 56) return;
    c->slices = int(Le32(format.data() + 52) >> 24) + 1;
}

bool ConfigureCodec(AVCodecContext* c, const std::vector<uint8_t>& format, const std::vector<uint8_t>& keyChunk) {
    switch (c->codec_id) {
    case AV_CODEC_ID_MJPEG: FrameQuantisers(c, kHeadMjpegQuantiser); return true;
    case AV_CODEC_ID_MPEG4: return SetMpeg4(c, format, keyChunk);
    case AV_CODEC_ID_H264: SetX264(c); return true;
    case AV_CODEC_ID_HUFFYUV:
    case AV_CODEC_ID_FFVHUFF: SetHuffyuv(c, format); return true;
    case AV_CODEC_ID_UTVIDEO:
        if (IsUtvideoBt709(c->codec_tag)) c->colorspace = AVCOL_SPC_BT709;
        SetUtvideo(c, format);
        return true;
    case AV_CODEC_ID_FFV1: av_opt_set_int(c->priv_data, "level", format.size() > 40 ? 3 : 1, 0); return true;
    case AV_CODEC_ID_CINEPAK:
        c->global_quality = 1;
        // Its frames and our exact ones alternate: each must stand alone.
        c->gop_size = 1;
        // Palette streams take their vectors as colour indices, which ours are not.
        return c->bits_per_coded_sample != 8;
    default: return true;
    }
}

// Codecs whose frames need the code tables or layout of the format block's
// extra data: ours must be the source's, or the copied frames and ours could
// not share one format block.
bool ExtradataMustMatch(int codecId) {
    switch (codecId) {
    case AV_CODEC_ID_HUFFYUV:
    case AV_CODEC_ID_FFVHUFF:
    case AV_CODEC_ID_FFV1:
    case AV_CODEC_ID_MSZH:
    case AV_CODEC_ID_ZLIB: return true;
    default: return false;
    }
}

bool ExtradataAgrees(const AVCodecContext* c, const std::vector<uint8_t>& format) {
    const size_t theirs = format.size() > 40 ? format.size() - 40 : 0;
    if (c->codec_id == AV_CODEC_ID_UTVIDEO) {
        // Frame info size and the flags (slices, compression) are what the decoder reads.
        return theirs < 16 || (c->extradata_size >= 16 && !memcmp(c->extradata + 8, format.data() + 48, 8));
    }
    if (!ExtradataMustMatch(c->codec_id)) return true;
    if (theirs == 0) return true; // nothing to agree with: the new format block carries ours
    return size_t(c->extradata_size) >= theirs && !memcmp(c->extradata, format.data() + 40, theirs);
}

// The source's format block, so that the piece and the copied frames share
// one; a bare header gets the encoder's extra data.
void BuildOutFormat(const AVCodecContext* c, const BitmapInfoHeader& source, const std::vector<uint8_t>& sourceFormat,
                    std::vector<uint8_t>& out) {
    out = sourceFormat;
    if (out.size() < 40) {
        out.assign(40, 0);
        WriteBitmapHeader(source, out.data());
    }
    if (out.size() == 40 && c && c->extradata_size > 0) out.insert(out.end(), c->extradata, c->extradata + c->extradata_size);
}

bool OpenRaw(VideoEncoder* e, const BitmapInfoHeader& h, const std::vector<uint8_t>& format) {
    RawTarget& r = e->raw;
    r.bits = h.bitCount;
    r.bottomUp = h.height > 0;
    r.stride = DibStride(h.width, h.bitCount);
    if (h.bitCount != 32 && h.bitCount != 24 && h.bitCount != 16 && h.bitCount != 8) return false;
    if (h.compression == BI_BITFIELDS) {
        if (h.bitCount != 16 || format.size() < 52) return false;
        r.rgb565 = format[41] == 0xF8;
    }
    return h.bitCount != 8 || PaletteIndexOf(h, format, r.paletteIndex);
}

// Cinepak codes whole 4x4 blocks and takes only pictures of whole blocks;
// its decoder shows the stream's own size of them.
int32_t CodedSize(int codecId, int32_t size) { return codecId == AV_CODEC_ID_CINEPAK ? (size + 3) & ~3 : size; }

// Key frames cost screen recordings most of their bytes: a head of the
// codecs with delta frames gets one where a user's recording would.
int KeyFrameEvery(int codecId, uint32_t asked) {
    const int every = asked ? int(asked) : 15;
    return codecId == AV_CODEC_ID_H264 || codecId == AV_CODEC_ID_MPEG4 ? std::max(every, kHeadKeyFrameEvery) : every;
}

// A context of the codec set up for the stream, or nullptr.  `level`: the
// lossy codecs' starting quality (x264's crf; the quantisers set their own per frame).
AVCodecContext* OpenContext(const EncoderSetup& s, int level) {
    AVCodecContext* c = avcodec_alloc_context3(s.codec);
    if (!c) return nullptr;
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = s.pixFmt;
    c->time_base = FrameDuration(s.info);
    c->framerate = {c->time_base.den, c->time_base.num};
    c->gop_size = KeyFrameEvery(s.codec->id, s.options.keyFrameEvery);
    c->codec_tag = s.header.compression;
    c->bits_per_coded_sample = s.header.bitCount;
    // Frame threads hand packets back whenever a worker is done, so chunk n
    // could come out after frame n + k was written around the encoder; slice
    // threads keep each chunk with its own frame.
    c->thread_count = 0;
    c->thread_type = FF_THREAD_SLICE;
    if (s.codec->id == AV_CODEC_ID_H264) av_opt_set_double(c->priv_data, "crf", level, 0);
    if (!ConfigureCodec(c, s.format, s.options.state) || avcodec_open2(c, s.codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

bool OpenCodec(VideoEncoder* e, const AVCodec* codec, const AviStreamInfo& info, const BitmapInfoHeader& h,
               const std::vector<uint8_t>& format, const AviCompressOptions& options) {
    const AVPixelFormat pixFmt = ChoosePixFmt(codec, info, format, h, options.state);
    if (pixFmt == AV_PIX_FMT_NONE) return false;
    e->setup = {codec, info, h, format, options, pixFmt, CodedSize(codec->id, e->width), CodedSize(codec->id, e->height)};
    e->level = StartLevel(codec->id);
    AVCodecContext* c = e->ctx = OpenContext(e->setup, e->level);
    if (!c) return false;
    if (c->codec_id == AV_CODEC_ID_MPEG4 && c->extradata_size == 0)
        e->userData = Mpeg4UserData(options.state.data(), options.state.size());
    return ExtradataAgrees(c, format);
}

bool AllocateFrame(VideoEncoder* e) {
    e->frame = av_frame_alloc();
    if (!e->frame) return false;
    e->frame->format = e->ctx->pix_fmt;
    e->frame->width = e->ctx->width;
    e->frame->height = e->ctx->height;
    return av_frame_get_buffer(e->frame, 0) >= 0;
}

// The matrix the decoder reads the picture back with, when it is not the default one.
void MatchColourspace(SwsContext* sws, const AVCodecContext* c) {
    if (c->colorspace == AVCOL_SPC_UNSPECIFIED) return;
    int* invTable = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(sws, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation);
    sws_setColorspaceDetails(sws, invTable, srcRange, sws_getCoefficients(c->colorspace), dstRange, brightness,
                             contrast, saturation);
}

// 32-bit bottom-up pixels into the encoder's frame (top-down rows).
bool ConvertFromDib(VideoEncoder* e, const uint8_t* pixels) {
    AVFrame* f = e->frame;
    if (av_frame_make_writable(f) < 0) return false;
    // Size and formats never change: one scaler, its colour tables set once.
    if (!e->sws) {
        e->sws = sws_getContext(e->width, e->height, AV_PIX_FMT_BGRA, e->width, e->height, AVPixelFormat(f->format),
                                kToCodecFlags, nullptr, nullptr, nullptr);
        if (!e->sws) return false;
        MatchColourspace(e->sws, e->ctx);
    }
    // Top-down rows with room behind them: libswscale reads whole blocks.
    const size_t row = size_t(e->width) * 4;
    const int stride = FFALIGN(e->width * 4, 64);
    e->topDown.resize(size_t(stride) * size_t(e->height) + 256);
    for (int32_t y = 0; y < e->height; ++y)
        memcpy(e->topDown.data() + size_t(stride) * size_t(y), pixels + row * size_t(e->height - 1 - y), row);
    const uint8_t* src[4] = {e->topDown.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {stride, 0, 0, 0};
    return sws_scale(e->sws, src, srcStride, 0, e->height, f->data, f->linesize) == e->height;
}

// The coded rows and columns beyond the picture repeat its edge, so that
// the blocks they share with it stay as near to it as they can.  Only
// single-plane layouts are coded larger (see CodedSize).
void RepeatEdges(VideoEncoder* e) {
    AVFrame* f = e->frame;
    if ((f->width == e->width && f->height == e->height) || av_pix_fmt_count_planes(AVPixelFormat(f->format)) != 1)
        return;
    const size_t step = size_t(av_pix_fmt_desc_get(AVPixelFormat(f->format))->comp[0].step);
    const ptrdiff_t stride = f->linesize[0];
    for (int32_t y = 0; y < e->height; ++y) {
        uint8_t* row = f->data[0] + ptrdiff_t(y) * stride;
        for (int32_t x = e->width; x < f->width; ++x) memcpy(row + size_t(x) * step, row + size_t(e->width - 1) * step, step);
    }
    for (int32_t y = e->height; y < f->height; ++y)
        memcpy(f->data[0] + ptrdiff_t(y) * stride, f->data[0] + ptrdiff_t(e->height - 1) * stride, size_t(f->width) * step);
}

// YUV samples without a range tag are limited range.
AVColorRange EffectiveRange(AVColorRange range) { return range == AVCOL_RANGE_UNSPECIFIED ? AVCOL_RANGE_MPEG : range; }

// Whether the decoder's own picture means, to the decoder of our chunks, what
// it meant to the source's: same layout and, for YUV, the same range and
// matrix (JPEG layouts are full range by name).
bool TakesAsItIs(const VideoEncoder* e, const AVFrame* picture) {
    const AVCodecContext* c = e->ctx;
    if (!c || !picture || picture->format != c->pix_fmt || picture->width != e->width || picture->height != e->height)
        return false;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(c->pix_fmt);
    if (!desc) return false;
    if (desc->flags & AV_PIX_FMT_FLAG_RGB) return true;
    const bool fullByName = strncmp(desc->name, "yuvj", 4) == 0;
    if (!fullByName && EffectiveRange(picture->color_range) != EffectiveRange(c->color_range)) return false;
    return !memcmp(sws_getCoefficients(PictureColorspace(picture)), sws_getCoefficients(c->colorspace), 4 * sizeof(int));
}

bool CopyPicture(VideoEncoder* e, const AVFrame* picture) {
    return av_frame_make_writable(e->frame) >= 0 && av_frame_copy(e->frame, picture) >= 0;
}

void PackPaletted(const VideoEncoder* e, const uint8_t* pixels, std::vector<uint8_t>& chunk) {
    const RawTarget& r = e->raw;
    for (int32_t y = 0; y < e->height; ++y) {
        // The input is bottom-up: its row y is picture row height-1-y.
        const int32_t row = r.bottomUp ? y : e->height - 1 - y;
        const uint8_t* src = pixels + size_t(y) * size_t(e->width) * 4;
        uint8_t* dst = chunk.data() + r.stride * size_t(row);
        for (int32_t x = 0; x < e->width; ++x, src += 4)
            dst[x] = NearestEntry(r.paletteIndex, (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0]);
    }
}

// One BGRA pixel as a 16-bit DIB pixel: the top bits of each channel, which
// is what widening it back to 8 bits started from.
uint16_t Pack16(const uint8_t* p, bool rgb565) {
    if (rgb565) return uint16_t(((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3));
    return uint16_t(((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3));
}

void PackRow(const RawTarget& r, const uint8_t* src, uint8_t* dst, int32_t width) {
    if (r.bits == 32) {
        memcpy(dst, src, size_t(width) * 4);
        return;
    }
    for (int32_t x = 0; x < width; ++x, src += 4) {
        if (r.bits == 24) {
            memcpy(dst + size_t(x) * 3, src, 3);
            continue;
        }
        const uint16_t v = Pack16(src, r.rgb565);
        dst[size_t(x) * 2] = uint8_t(v);
        dst[size_t(x) * 2 + 1] = uint8_t(v >> 8);
    }
}

void EncodeRaw(const VideoEncoder* e, const uint8_t* pixels, std::vector<uint8_t>& chunk) {
    const RawTarget& r = e->raw;
    chunk.assign(r.stride * size_t(e->height), 0);
    if (r.bits == 8) {
        PackPaletted(e, pixels, chunk);
        return;
    }
    for (int32_t y = 0; y < e->height; ++y) {
        // The input is bottom-up: its row y is picture row height-1-y.
        const int32_t row = r.bottomUp ? y : e->height - 1 - y;
        PackRow(r, pixels + size_t(y) * size_t(e->width) * 4, chunk.data() + r.stride * size_t(row), e->width);
    }
}

// The decoder reads 8-bit streams as palette indices, any other as X1R5G5B5.
bool OpenMsvideo1(VideoEncoder* e, const BitmapInfoHeader& h, const std::vector<uint8_t>& format,
                  uint32_t keyFrameEvery) {
    const int bits = h.bitCount == 8 ? 8 : 16;
    if (bits == 8 && !OpenRaw(e, h, format)) return false;
    if (bits == 8) {
        // OpenRaw found the whole table there.
        const ptrdiff_t entries = std::min<uint32_t>(h.clrUsed ? h.clrUsed : 256, 256);
        e->palette.assign(format.begin() + 40, format.begin() + 40 + 4 * entries);
    }
    e->raw.bits = uint32_t(bits);
    e->keyFrameEvery = keyFrameEvery ? keyFrameEvery : 15;
    e->msvideo1 = Msvideo1CoderOpen(e->width, e->height, bits);
    return e->msvideo1 != nullptr;
}

// Indices of a picture drawn after a palette change mean other colours in
// the piece, whose format block holds the stream's first palette.
bool SamePalette(const std::vector<uint8_t>& palette, const AVFrame* picture) {
    const auto* colours = reinterpret_cast<const uint32_t*>(picture->data[1]);
    for (size_t i = 0; i < palette.size() / 4; ++i) {
        const uint8_t* p = palette.data() + 4 * i;
        if ((colours[i] & 0xFFFFFF) != ((uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0])) return false;
    }
    return true;
}

// The picture as the decoder holds it, from the decoder's own picture when
// given; true when it came from RGB (bit 15 of 16-bit samples unknown).
bool Msvideo1Samples(VideoEncoder* e, const AVFrame* picture, const uint8_t* pixels32) {
    const bool eight = e->raw.bits == 8;
    const size_t width = size_t(e->width);
    e->samples.resize(width * size_t(e->height));
    uint16_t* out = e->samples.data();
    const AVPixelFormat own = eight ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_RGB555LE;
    if (picture && picture->format == own && picture->width == e->width && picture->height == e->height &&
        (!eight || SamePalette(e->palette, picture))) {
        for (int32_t y = 0; y < e->height; ++y, out += width) {
            const uint8_t* row = picture->data[0] + ptrdiff_t(y) * picture->linesize[0];
            for (size_t x = 0; x < width; ++x) out[x] = eight ? row[x] : Le16(row + 2 * x);
        }
        return false;
    }
    for (int32_t y = 0; y < e->height; ++y, out += width) {
        // The input is bottom-up.
        const uint8_t* src = pixels32 + size_t(e->height - 1 - y) * width * 4;
        for (size_t x = 0; x < width; ++x, src += 4)
            out[x] = eight ? NearestEntry(e->raw.paletteIndex, (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0])
                           : Pack16(src, false);
    }
    return true;
}

void EncodeMsvideo1(VideoEncoder* e, const AVFrame* picture, const uint8_t* pixels32, bool forceKey,
                    std::vector<uint8_t>& chunk, bool& key) {
    const bool freeTop = Msvideo1Samples(e, picture, pixels32);
    key = forceKey || e->coded % e->keyFrameEvery == 0;
    e->coded += 1;
    Msvideo1Code(e->msvideo1, e->samples.data(), key, freeTop, chunk);
}

bool IsX264(const VideoEncoder* e) { return e->setup.codec->id == AV_CODEC_ID_H264; }

// The lossy codecs are checked; others are not.
void OpenQualityCheck(VideoEncoder* e, const AviStreamInfo& info, const std::vector<uint8_t>& outFormat) {
    if (!e->ctx || StartLevel(e->ctx->codec_id) == 0) return;
    e->outFormat = outFormat;
    const bool x264 = IsX264(e);
    e->check = QualityCheckOpen(info, outFormat, e->width, e->height, x264 ? kX264CompareEvery : 1);
    e->probed = !x264;
    if (e->check) return;
    // Unchecked, only the finest level is sure to hold the aim.
    e->level = FinestLevel(e->ctx->codec_id);
    e->probed = true;
    if (x264) av_opt_set_double(e->ctx->priv_data, "crf", e->level, 0);
}

// JPEG frames are checked one by one, as they come; the others as a stream.
bool ChecksEachFrame(const VideoEncoder* e) { return e->check && e->ctx->codec_id == AV_CODEC_ID_MJPEG; }

void SetLevel(VideoEncoder* e, int level) {
    e->level = level;
    e->steeredAt = e->pts;
    if (IsX264(e)) av_opt_set_double(e->ctx->priv_data, "crf", level, 0);
}

// The level finer by what a picture fell short of the aim.
int Finer(const VideoEncoder* e, double psnr) {
    const int step = IsX264(e) ? 1 + int(std::ceil((kHeadAimPsnr - psnr) / kX264DbPerCrf)) : 1;
    return std::max(FinestLevel(e->setup.codec->id), e->level - step);
}

// Frames from the next one on are encoded finer when a picture encoded at
// the present level fell short of the aim.
void Steer(VideoEncoder* e, const std::vector<FrameQuality>& compared) {
    for (const FrameQuality& f : compared)
        if (f.frame >= e->steeredAt && f.psnr < kHeadAimPsnr) SetLevel(e, Finer(e, f.psnr));
}

// Moves every finished packet of `c` into `chunks`.
bool ReceivePackets(AVCodecContext* c, AVPacket* packet, const std::vector<uint8_t>& userData,
                    std::deque<std::pair<std::vector<uint8_t>, bool>>& chunks) {
    for (;;) {
        const int r = avcodec_receive_packet(c, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        chunks.emplace_back(std::vector<uint8_t>(packet->data, packet->data + packet->size), key);
        if (key) Mpeg4InsertAfterVol(chunks.back().first, userData);
        av_packet_unref(packet);
    }
}

bool CollectPackets(VideoEncoder* e) {
    const size_t before = e->chunks.size();
    if (!ReceivePackets(e->ctx, e->packet, e->userData, e->chunks)) return false;
    if (!e->check || ChecksEachFrame(e)) return true;
    std::vector<FrameQuality> compared;
    for (size_t i = before; i < e->chunks.size(); ++i) QualityCheckChunk(e->check, e->chunks[i].first, compared);
    Steer(e, compared);
    return true;
}

// `f` at the present level, into the chunk queue.
bool SendFrame(VideoEncoder* e, AVFrame* f) {
    f->pts = e->pts++;
    // The quantiser codecs take the frame's own.
    if (e->level > 0 && !IsX264(e)) f->quality = FF_QP2LAMBDA * e->level;
    return avcodec_send_frame(e->ctx, f) >= 0 && CollectPackets(e);
}

// A JPEG frame that falls short of the aim is encoded again a quantiser
// finer; the frames after it start from there.
bool SendFrameUntilItHolds(VideoEncoder* e, const uint8_t* pixels32) {
    for (;;) {
        if (!SendFrame(e, e->frame)) return false;
        if (e->chunks.empty() || e->level <= kFinestQuantiser) return true;
        if (QualityCheckAlone(e->check, e->chunks.back().first, pixels32) >= kJpegAimPsnr) return true;
        e->chunks.pop_back();
        e->level -= 1;
    }
}

// The lowest PSNR of the held frames encoded at the present level by a context of their own.
double ProbeHeld(VideoEncoder* e) {
    AVCodecContext* c = OpenContext(e->setup, e->level);
    double lowest = 0;
    std::deque<std::pair<std::vector<uint8_t>, bool>> chunks;
    std::vector<FrameQuality> compared;
    bool ok = c && e->probeCheck;
    for (size_t i = 0; ok && i <= e->held.size(); ++i) {
        AVFrame* f = i < e->held.size() ? e->held[i] : nullptr;
        if (f) {
            f->pts = int64_t(i);
            f->quality = IsX264(e) ? 0 : FF_QP2LAMBDA * e->level;
        }
        ok = avcodec_send_frame(c, f) >= 0 && ReceivePackets(c, e->packet, e->userData, chunks);
        for (; ok && !chunks.empty(); chunks.pop_front()) QualityCheckChunk(e->probeCheck, chunks.front().first, compared);
    }
    if (ok) QualityCheckDrain(e->probeCheck, compared);
    if (ok && !compared.empty()) lowest = INFINITY;
    for (const FrameQuality& f : compared) lowest = std::min(lowest, f.psnr);
    QualityCheckClose(e->probeCheck);
    e->probeCheck = nullptr;
    avcodec_free_context(&c);
    return lowest;
}

// One step from what the probe showed: finer by what it fell short, or
// coarser by what it had to spare.
int SteppedLevel(const VideoEncoder* e, double lowest) {
    if (lowest < kHeadAimPsnr) return Finer(e, lowest);
    const double spare = std::min(lowest - kHeadAimPsnr, 20.0);
    return std::min(kHeadX264CoarsestCrf, e->level + int(spare / kX264DbPerCrf));
}

// The held frames, probed, go to the encoder at the level stepped from what they showed.
bool SendHeld(VideoEncoder* e) {
    e->probed = true;
    if (e->held.empty()) return true;
    // One context at a time: each holds pictures of its own.
    avcodec_free_context(&e->ctx);
    e->level = SteppedLevel(e, ProbeHeld(e));
    e->ctx = OpenContext(e->setup, e->level);
    bool ok = e->ctx != nullptr;
    for (AVFrame*& f : e->held) {
        ok = ok && SendFrame(e, f);
        av_frame_free(&f);
    }
    e->held.clear();
    return ok;
}

// The first frame of an MPEG-4 head, its seam, is encoded alone ahead at
// each quantiser from the coarsest down until it holds the aim.
void ChooseFirstQuantiser(VideoEncoder* e, const uint8_t* pixels32) {
    for (; e->level > kFinestQuantiser; --e->level) {
        AVCodecContext* c = OpenContext(e->setup, e->level);
        std::deque<std::pair<std::vector<uint8_t>, bool>> chunks;
        e->frame->pts = 0;
        e->frame->quality = FF_QP2LAMBDA * e->level;
        const bool ok = c && avcodec_send_frame(c, e->frame) >= 0 &&
                        ReceivePackets(c, e->packet, e->userData, chunks) && avcodec_send_frame(c, nullptr) >= 0 &&
                        ReceivePackets(c, e->packet, e->userData, chunks);
        avcodec_free_context(&c);
        if (!ok || chunks.empty() || QualityCheckAlone(e->check, chunks.front().first, pixels32) >= kHeadAimPsnr) return;
    }
}

// Until the probe has run, frames are held; then each goes to the encoder.
// Both checks take the pixels as the frames come: they keep what they compare.
bool SendChecked(VideoEncoder* e, const uint8_t* pixels32) {
    QualityCheckGiven(e->check, pixels32);
    if (e->probed && e->pts == 0 && !IsX264(e)) ChooseFirstQuantiser(e, pixels32);
    if (e->probed) return SendFrame(e, e->frame);
    if (!e->probeCheck)
        e->probeCheck = QualityCheckOpen(e->setup.info, e->outFormat, e->width, e->height, kProbeCompareEvery);
    if (e->probeCheck) QualityCheckGiven(e->probeCheck, pixels32);
    AVFrame* f = av_frame_clone(e->frame);
    if (!f) return false;
    e->held.push_back(f);
    return e->held.size() < kProbeFrames || SendHeld(e);
}

bool TakeChunk(VideoEncoder* e, std::vector<uint8_t>& chunk, bool& key) {
    chunk.clear();
    key = false;
    if (e->chunks.empty()) return false;
    chunk = std::move(e->chunks.front().first);
    key = e->chunks.front().second;
    e->chunks.pop_front();
    return true;
}

} // namespace

VideoEncoder* VideoEncoderOpen(const AviStreamInfo& info, const std::vector<uint8_t>& sourceFormat,
                               const AviCompressOptions& options, std::vector<uint8_t>& outFormat) {
    BitmapInfoHeader h;
    if (!ReadBitmapHeader(sourceFormat, h)) {
        h.width = info.frame.right - info.frame.left;
        h.height = info.frame.bottom - info.frame.top;
        h.compression = options.fccHandler ? options.fccHandler : info.fccHandler;
        h.bitCount = 24;
        if (h.width <= 0 || h.height <= 0) return nullptr;
    }
    VideoEncoder* e = new VideoEncoder;
    e->width = h.width;
    e->height = std::abs(h.height);
    bool ok = false;
    if (h.compression == BI_RGB || h.compression == BI_BITFIELDS) {
        ok = OpenRaw(e, h, sourceFormat);
    } else {
        const int id = VideoCodecIdFor(h.compression, info.fccHandler);
        e->own = id ? OwnEncoderOpen(id, h, sourceFormat) : nullptr;
        const AVCodec* codec = id && !e->own && id != AV_CODEC_ID_MSVIDEO1 ? EncoderFor(id) : nullptr;
        if (e->own) ok = true;
        else if (id == AV_CODEC_ID_MSVIDEO1) ok = OpenMsvideo1(e, h, sourceFormat, options.keyFrameEvery);
        else ok = codec && OpenCodec(e, codec, info, h, sourceFormat, options);
        if (ok && id == AV_CODEC_ID_CINEPAK) e->cinepak = CinepakCoderOpen(e->width, e->height);
    }
    e->packet = av_packet_alloc();
    ok = ok && e->packet && (!e->ctx || AllocateFrame(e));
    if (!ok) {
        VideoEncoderClose(e);
        return nullptr;
    }
    BuildOutFormat(e->ctx, h, sourceFormat, outFormat);
    OpenQualityCheck(e, info, outFormat);
    return e;
}

bool VideoEncoderEncodeFrom(VideoEncoder* e, const DecodedPicture* shown, const uint8_t* pixels32, bool forceKey,
                            std::vector<uint8_t>& chunk, bool& key) {
    const AVFrame* picture = FrameOfPicture(shown);
    chunk.clear();
    key = false;
    if (!e || !pixels32 || e->draining) return false;
    if (e->own) {
        key = true;
        return OwnEncoderEncode(e->own, picture, pixels32, chunk);
    }
    if (e->msvideo1) {
        EncodeMsvideo1(e, picture, pixels32, forceKey, chunk, key);
        return true;
    }
    if (e->cinepak && CinepakCodeExactly(e->cinepak, pixels32, chunk)) {
        key = true;
        return true;
    }
    if (!e->ctx) {
        key = true;
        EncodeRaw(e, pixels32, chunk);
        return true;
    }
    const bool filled = TakesAsItIs(e, picture) ? CopyPicture(e, picture) : ConvertFromDib(e, pixels32);
    if (!filled) return false;
    RepeatEdges(e);
    e->frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const bool sent = ChecksEachFrame(e) ? SendFrameUntilItHolds(e, pixels32)
                      : e->check        ? SendChecked(e, pixels32)
                                        : SendFrame(e, e->frame);
    if (!sent) return false;
    TakeChunk(e, chunk, key);
    return true;
}

bool VideoEncoderFlush(VideoEncoder* e, std::vector<uint8_t>& chunk, bool& key) {
    if (!e || !e->ctx) return false;
    if (!e->draining) {
        if (!SendHeld(e)) return false;
        e->draining = true;
        avcodec_send_frame(e->ctx, nullptr);
    }
    CollectPackets(e);
    return TakeChunk(e, chunk, key);
}

void VideoEncoderClose(VideoEncoder* e) {
    if (!e) return;
    OwnEncoderClose(e->own);
    QualityCheckClose(e->check);
    for (AVFrame*& f : e->held) av_frame_free(&f);
    QualityCheckClose(e->probeCheck);
    avcodec_free_context(&e->ctx);
    av_frame_free(&e->frame);
    av_packet_free(&e->packet);
    sws_freeContext(e->sws);
    Msvideo1CoderClose(e->msvideo1);
    CinepakCoderClose(e->cinepak);
    delete e;
}

std::vector<std::string> EncoderList() {
    std::vector<std::string> list;
    for (const EncoderName& n : kEncoders)
        if (!n.encoder || avcodec_find_encoder_by_name(n.encoder))
            list.push_back(FourCCText(n.fourcc) + " " + n.description);
    for (const auto& [fourcc, description] : OwnEncoderNames()) list.push_back(FourCCText(fourcc) + " " + description);
    return list;
}

std::vector<std::string> InstalledCompressors() { return EncoderList(); }
