// Sound conversion: the compressed sound of a stream to 16-bit PCM at the
// source's own rate and channels (libavcodec decoders, libswresample).
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "platform/audio.h"
#include "platform/avi/avi_internal.h"

namespace {

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
constexpr int kMaxChannels = 64;

// The stream's format with the codec's own bytes that follow it.
struct SoundFormat : WaveFormat {
    std::vector<uint8_t> extra; // after cbSize
};

bool ReadSoundFormat(const std::vector<uint8_t>& f, SoundFormat& w) {
    if (f.size() < 16) return false;
    static_cast<WaveFormat&>(w) = WaveFormatOfBlock(f);
    if (f.size() >= 18) {
        const size_t cb = std::min<size_t>(w.cbSize, f.size() - 18);
        w.extra.assign(f.begin() + 18, f.begin() + 18 + long(cb));
    }
    // The real tag of an extensible format is the first word of its SubFormat GUID.
    if (w.formatTag == WAVE_FORMAT_EXTENSIBLE && w.extra.size() >= 22) w.formatTag = Le16(w.extra.data() + 6);
    return w.channels > 0 && w.channels <= kMaxChannels && w.samplesPerSec > 0 && w.samplesPerSec <= 1000000;
}

void PcmFormat(const SoundFormat& w, uint16_t bits, std::vector<uint8_t>& out) {
    out.assign(16, 0);
    const uint16_t align = uint16_t(w.channels * (bits / 8));
    Put16(out.data(), WAVE_FORMAT_PCM);
    Put16(out.data() + 2, w.channels);
    Put32(out.data() + 4, w.samplesPerSec);
    Put32(out.data() + 8, w.samplesPerSec * align);
    Put16(out.data() + 12, align);
    Put16(out.data() + 14, bits);
}

// PCM/float sample layouts of WAVE files, as libavcodec names them.
AVCodecID PcmCodec(const SoundFormat& w) {
    if (w.formatTag == 3) return w.bitsPerSample == 64 ? AV_CODEC_ID_PCM_F64LE : AV_CODEC_ID_PCM_F32LE;
    switch (w.bitsPerSample) {
    case 8: return AV_CODEC_ID_PCM_U8;
    case 16: return AV_CODEC_ID_PCM_S16LE;
    case 24: return AV_CODEC_ID_PCM_S24LE;
    case 32: return AV_CODEC_ID_PCM_S32LE;
    default: return AV_CODEC_ID_NONE;
    }
}

AVCodecID CodecFor(const SoundFormat& w) {
    if (w.formatTag == WAVE_FORMAT_PCM || w.formatTag == 3) return PcmCodec(w);
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    return av_codec_get_id(tables, w.formatTag);
}

struct Conversion {
    AVCodecContext* ctx = nullptr;
    AVCodecParserContext* parser = nullptr;
    SwrContext* swr = nullptr;
    // What swr was set up for: a stream may switch layout or rate between frames.
    AVChannelLayout swrLayout{};
    int swrFormat = -1;
    int swrRate = 0;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t>* out = nullptr;
    ~Conversion() {
        avcodec_free_context(&ctx);
        av_parser_close(parser);
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

bool OpenDecoder(Conversion& c, const SoundFormat& w) {
    const AVCodec* codec = avcodec_find_decoder(CodecFor(w));
    if (!codec) return false;
    c.ctx = avcodec_alloc_context3(codec);
    if (!c.ctx) return false;
    c.ctx->sample_rate = int(w.samplesPerSec);
    av_channel_layout_default(&c.ctx->ch_layout, w.channels);
    c.ctx->block_align = w.blockAlign;
    c.ctx->bits_per_coded_sample = w.bitsPerSample;
    c.ctx->bit_rate = int64_t(w.avgBytesPerSec) * 8;
    if (!w.extra.empty()) {
        c.ctx->extradata = static_cast<uint8_t*>(av_mallocz(w.extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c.ctx->extradata) return false;
        memcpy(c.ctx->extradata, w.extra.data(), w.extra.size());
        c.ctx->extradata_size = int(w.extra.size());
    }
    if (avcodec_open2(c.ctx, codec, nullptr) < 0) return false;
    c.parser = av_parser_init(codec->id);
    c.packet = av_packet_alloc();
    c.frame = av_frame_alloc();
    return c.packet && c.frame;
}

// Converts `samples` frames of `in` (nullptr, 0 drains) and appends the output.
bool ConvertInto(Conversion& c, const SoundFormat& w, const uint8_t** in, int samples) {
    const int maxOut = swr_get_out_samples(c.swr, samples);
    if (maxOut < 0) return false;
    const size_t at = c.out->size();
    c.out->resize(at + size_t(maxOut) * w.channels * 2);
    uint8_t* dst = c.out->data() + at;
    const int got = swr_convert(c.swr, &dst, maxOut, in, samples);
    if (got < 0) return false;
    c.out->resize(at + size_t(got) * w.channels * 2);
    return true;
}

bool KeepMonoLevel(SwrContext* swr, uint16_t outChannels);

bool ResamplerFits(const Conversion& c, const AVFrame* f) {
    return c.swr && c.swrFormat == f->format && c.swrRate == f->sample_rate &&
           av_channel_layout_compare(&c.swrLayout, &f->ch_layout) == 0;
}

// A frame in another layout, sample format or rate than the last one (a
// microphone switched mid-recording) gets a resampler of its own; what the
// old one still holds is drained first.
bool ResamplerFor(Conversion& c, const SoundFormat& w, const AVFrame* f) {
    if (ResamplerFits(c, f)) return true;
    if (c.swr && !ConvertInto(c, w, nullptr, 0)) return false;
    swr_free(&c.swr);
    av_channel_layout_uninit(&c.swrLayout);
    if (av_channel_layout_copy(&c.swrLayout, &f->ch_layout) < 0) return false;
    c.swrFormat = f->format;
    c.swrRate = f->sample_rate;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, w.channels);
    // The decoder's own layout, when it counts the channels differently, is trusted for input only.
    const int r = swr_alloc_set_opts2(&c.swr, &outLayout, AV_SAMPLE_FMT_S16, int(w.samplesPerSec), &c.swrLayout,
                                      AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (r < 0 || (f->ch_layout.nb_channels == 1 && !KeepMonoLevel(c.swr, w.channels))) return false;
    return swr_init(c.swr) >= 0;
}

bool AppendFrame(Conversion& c, const SoundFormat& w) {
    AVFrame* f = c.frame;
    if (!ResamplerFor(c, w, f)) return false;
    return ConvertInto(c, w, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
}

// Sends one packet (nullptr drains) and converts what comes out.  A packet
// the decoder refuses is skipped, as players skip a damaged frame.
bool DecodePacket(Conversion& c, const SoundFormat& w, AVPacket* pkt) {
    if (avcodec_send_packet(c.ctx, pkt) < 0 && !pkt) return true;
    for (;;) {
        const int r = avcodec_receive_frame(c.ctx, c.frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return true;
        const bool ok = AppendFrame(c, w);
        av_frame_unref(c.frame);
        if (!ok) return false;
    }
}

// No compressed block is this short: such blocks hold one sample of each channel.
constexpr size_t kOneSampleBlock = 8;

bool FeedBytes(Conversion& c, const SoundFormat& w, const uint8_t* data, size_t size) {
    // Parsers find frame boundaries (MP3 and the like); block codecs take
    // whole blocks; anything else goes in pieces of a few kilobytes.  Blocks
    // of one sample (A-law, µ-law) go many to a piece: a packet per sample
    // made an hour of sound take a minute.
    const size_t block = w.blockAlign > kOneSampleBlock ? w.blockAlign : 0;
    const size_t piece = block ? block : w.blockAlign ? 4096 / w.blockAlign * w.blockAlign : 4096;
    while (size > 0) {
        size_t used = std::min(size, piece);
        av_packet_unref(c.packet);
        if (c.parser) {
            uint8_t* out = nullptr;
            int outSize = 0;
            const int n = av_parser_parse2(c.parser, c.ctx, &out, &outSize, data, int(std::min<size_t>(size, 1 << 20)),
                                           AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (n < 0) return false;
            used = size_t(n);
            if (outSize > 0) {
                if (av_new_packet(c.packet, outSize) < 0) return false;
                memcpy(c.packet->data, out, size_t(outSize));
                if (!DecodePacket(c, w, c.packet)) return false;
            }
            if (used == 0 && outSize == 0) break;
        } else {
            if (av_new_packet(c.packet, int(used)) < 0) return false;
            memcpy(c.packet->data, data, used);
            if (!DecodePacket(c, w, c.packet)) return false;
        }
        data += used;
        size -= used;
    }
    return true;
}

bool FlushParser(Conversion& c, const SoundFormat& w) {
    if (!c.parser) return true;
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(c.parser, c.ctx, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize <= 0) return true;
    av_packet_unref(c.packet);
    if (av_new_packet(c.packet, outSize) < 0) return false;
    memcpy(c.packet->data, out, size_t(outSize));
    return DecodePacket(c, w, c.packet);
}

} // namespace

WaveFormat WaveFormatOfBlock(const std::vector<uint8_t>& block) {
    std::vector<uint8_t> b(block);
    b.resize(std::max<size_t>(b.size(), 18), 0);
    WaveFormat f;
    f.formatTag = Le16(b.data());
    f.channels = Le16(b.data() + 2);
    f.samplesPerSec = Le32(b.data() + 4);
    f.avgBytesPerSec = Le32(b.data() + 8);
    f.blockAlign = Le16(b.data() + 12);
    f.bitsPerSample = Le16(b.data() + 14);
    f.cbSize = Le16(b.data() + 16);
    return f;
}

bool SoundConvertToPcm(const std::vector<uint8_t>& format, const uint8_t* data, size_t size, std::vector<uint8_t>& pcm,
                       std::vector<uint8_t>& pcmFormat, bool* noConverter) {
    pcm.clear();
    pcmFormat.clear();
    if (noConverter) *noConverter = false;
    SoundFormat w;
    if (!ReadSoundFormat(format, w)) {
        if (noConverter) *noConverter = true;
        return false;
    }
    if (size > 0 && !data) return false;
    // Plain PCM needs no converter: it is handed on as it is.
    if (w.formatTag == WAVE_FORMAT_PCM && (w.bitsPerSample == 8 || w.bitsPerSample == 16)) {
        pcm.assign(data, data + size);
        PcmFormat(w, w.bitsPerSample, pcmFormat);
        return true;
    }
    Conversion c;
    c.out = &pcm;
    if (!OpenDecoder(c, w)) {
        if (noConverter) *noConverter = true;
        return false;
    }
    if (!FeedBytes(c, w, data, size) || !FlushParser(c, w) || !DecodePacket(c, w, nullptr) ||
        (c.swr && !ConvertInto(c, w, nullptr, 0))) {
        pcm.clear();
        return false;
    }
    PcmFormat(w, 16, pcmFormat);
    return true;
}


namespace {

// 24-bit samples have no interleaved sample format of their own: widened to 32 bits.
std::vector<uint8_t> Widen24(const uint8_t* data, size_t size) {
    std::vector<uint8_t> wide(size / 3 * 4);
    for (size_t i = 0, o = 0; i + 3 <= size; i += 3, o += 4) {
        wide[o] = 0;
        wide[o + 1] = data[i];
        wide[o + 2] = data[i + 1];
        wide[o + 3] = data[i + 2];
    }
    return wide;
}

AVSampleFormat PcmSampleFormat(uint16_t bits) {
    switch (bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    case 24:
    case 32: return AV_SAMPLE_FMT_S32;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

// The default matrix lowers a mono source by 3 dB on each side of a stereo
// output; the sound should keep its level.
bool KeepMonoLevel(SwrContext* swr, uint16_t outChannels) {
    std::vector<double> matrix(outChannels, 1.0);
    return swr_set_matrix(swr, matrix.data(), 1) >= 0;
}

SwrContext* OpenResampler(uint32_t inRate, uint16_t inChannels, AVSampleFormat inFormat, uint32_t outRate,
                          uint16_t outChannels) {
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* swr = nullptr;
    int r = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, int(outRate), &inLayout, inFormat, int(inRate), 0,
                                nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (r < 0 || (inChannels == 1 && !KeepMonoLevel(swr, outChannels)) || swr_init(swr) < 0) {
        swr_free(&swr);
        return nullptr;
    }
    return swr;
}

// Converts `samples` input frames (nullptr, 0 drains) and appends the output.
bool Resample(SwrContext* swr, const uint8_t* in, int samples, uint16_t outChannels, std::vector<uint8_t>& out) {
    const int maxOut = swr_get_out_samples(swr, samples);
    if (maxOut < 0) return false;
    const size_t at = out.size();
    const size_t frame = size_t(outChannels) * 2;
    out.resize(at + size_t(maxOut) * frame);
    uint8_t* dst = out.data() + at;
    const int got = swr_convert(swr, &dst, maxOut, in ? &in : nullptr, samples);
    if (got < 0) return false;
    out.resize(at + size_t(got) * frame);
    return true;
}

} // namespace

bool SoundConvertPcm(uint32_t inRate, uint16_t inChannels, uint16_t inBits, const uint8_t* data, size_t size,
                     uint32_t outRate, uint16_t outChannels, std::vector<uint8_t>& out16) {
    out16.clear();
    const AVSampleFormat inFormat = PcmSampleFormat(inBits);
    if (inFormat == AV_SAMPLE_FMT_NONE || inRate == 0 || outRate == 0 || inRate > 1000000 || outRate > 1000000 ||
        inChannels == 0 || outChannels == 0 || inChannels > kMaxChannels || outChannels > kMaxChannels)
        return false;
    if (size > 0 && !data) return false;
    std::vector<uint8_t> wide;
    if (inBits == 24) {
        wide = Widen24(data, size);
        data = wide.data();
        size = wide.size();
    }
    const size_t block = size_t(inChannels) * size_t(av_get_bytes_per_sample(inFormat));
    const size_t samples = size / block;
    if (samples > size_t(INT32_MAX)) return false;
    SwrContext* swr = OpenResampler(inRate, inChannels, inFormat, outRate, outChannels);
    if (!swr) return false;
    // Resampling keeps a few samples back; the drain gives them out.
    bool ok = (samples == 0 || Resample(swr, data, int(samples), outChannels, out16)) &&
              Resample(swr, nullptr, 0, outChannels, out16);
    swr_free(&swr);
    if (!ok) out16.clear();
    return ok;
}
