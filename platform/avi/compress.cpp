// Compressed streams: 32-bit DIB frames written to this stream are encoded
// and written as chunks of the stream it wraps.
#include <algorithm>
#include <cstdlib>

#include "platform/avi/avi_internal.h"
#include "platform/avi/codec.h"

namespace {

// The format the encoder has to match when the caller gives none: a
// BITMAPINFOHEADER of the stream's handler and frame size.
std::vector<uint8_t> FormatFromInfo(const AviStreamInfo& info) {
    std::vector<uint8_t> f(40, 0);
    int32_t width = info.frame.right - info.frame.left;
    int32_t height = info.frame.bottom - info.frame.top;
    Put32(f.data(), 40);
    Put32(f.data() + 4, uint32_t(width));
    Put32(f.data() + 8, uint32_t(height));
    Put16(f.data() + 12, 1);
    Put16(f.data() + 14, 24);
    Put32(f.data() + 16, info.fccHandler);
    Put32(f.data() + 20, uint32_t(width * height * 3));
    return f;
}

int WriteToTarget(AviStream* stream, const std::vector<uint8_t>& chunk, bool key) {
    return AVIStreamWrite(stream->target, int32_t(stream->target->written), 1, chunk.data(), int32_t(chunk.size()),
                          key ? AVIIF_KEYFRAME : 0, nullptr, nullptr);
}

} // namespace

int AVIMakeCompressedStream(AviStream** compressed, AviStream* source, const AviCompressOptions* options) {
    if (!compressed) return AVIERR_BADPARAM;
    *compressed = nullptr;
    if (!source || !options || source->kind != StreamKind::Write || source->info.fccType != streamtypeVIDEO)
        return AVIERR_BADPARAM;
    std::vector<uint8_t> sourceFormat = options->format.empty() ? FormatFromInfo(source->info) : options->format;
    std::vector<uint8_t> outFormat;
    VideoEncoder* encoder = VideoEncoderOpen(source->info, sourceFormat, *options, outFormat);
    if (!encoder) return AVIERR_UNSUPPORTED;
    AviStream* s = new AviStream;
    s->kind = StreamKind::Compressed;
    s->info = source->info;
    s->format = outFormat;
    s->target = source;
    s->encoder = encoder;
    StreamAddRef(source);
    *compressed = s;
    return AVIERR_OK;
}

bool AVIStreamCanCompressAt(AviStream* stream, int32_t pos) {
    AviStreamInfo info;
    if (!stream || AVIStreamInfo(stream, &info) != 0 || info.fccType != streamtypeVIDEO) return false;
    // Opened as the re-encoding writer opens it: codecs with in-band
    // parameters follow the key frame the head decodes from.
    AviCompressOptions options;
    options.fccType = streamtypeVIDEO;
    options.fccHandler = info.fccHandler;
    options.format = AviStreamFormatBlock(stream, 0);
    AviStreamReadChunk(stream, AVIStreamFindSample(stream, pos, FIND_PREV_KEY), options.state);
    std::vector<uint8_t> outFormat;
    VideoEncoder* encoder = VideoEncoderOpen(info, options.format, options, outFormat);
    VideoEncoderClose(encoder);
    return encoder != nullptr;
}

// The format given is that of the frames to come: 32-bit, the stream's size.
int CompressedSetFormat(AviStream* stream, const void* format, int32_t size) {
    if (size < 40) return AVIERR_BADFORMAT;
    const auto* bih = static_cast<const uint8_t*>(format);
    const std::vector<uint8_t>& outFormat = stream->format;
    bool sameSize = outFormat.size() >= 12 && Le32(bih + 4) == Le32(outFormat.data() + 4) &&
                    std::abs(int32_t(Le32(bih + 8))) == std::abs(int32_t(Le32(outFormat.data() + 8)));
    if (Le16(bih + 14) != 32 || Le32(bih + 16) != 0 || !sameSize) return AVIERR_BADFORMAT;
    int err = AVIStreamSetFormat(stream->target, 0, outFormat.data(), int32_t(outFormat.size()));
    if (err != AVIERR_OK) return err;
    stream->inputFormat.assign(bih, bih + 40);
    return AVIERR_OK;
}

int AviCompressedStreamTakeFrom(AviStream* compressed, AviGetFrame* getter) {
    if (!compressed || compressed->kind != StreamKind::Compressed) return AVIERR_BADPARAM;
    compressed->pictureSource = getter;
    return AVIERR_OK;
}

int CompressedWrite(AviStream* stream, const void* buffer, int32_t size, uint32_t flags) {
    if (stream->inputFormat.empty()) return AVIERR_BADFORMAT;
    int64_t need = int64_t(Le32(stream->inputFormat.data() + 4)) * 4 * std::abs(int32_t(Le32(stream->inputFormat.data() + 8)));
    if (size < need) return AVIERR_BADPARAM;
    const auto* pixels = static_cast<const uint8_t*>(buffer);
    const DecodedPicture* picture = AviGetFrameShownPicture(stream->pictureSource, pixels, size_t(need));
    std::vector<uint8_t> chunk;
    bool key = false;
    if (!VideoEncoderEncodeFrom(stream->encoder, picture, pixels, (flags & AVIIF_KEYFRAME) != 0, chunk, key))
        return AVIERR_ERROR;
    if (chunk.empty()) return AVIERR_OK;
    return WriteToTarget(stream, chunk, key);
}

// Frames the encoder still holds go out before the stream is let go.
void CompressedFinish(AviStream* stream) {
    std::vector<uint8_t> chunk;
    bool key = false;
    while (!stream->inputFormat.empty() && VideoEncoderFlush(stream->encoder, chunk, key)) WriteToTarget(stream, chunk, key);
    VideoEncoderClose(stream->encoder);
    stream->encoder = nullptr;
}
