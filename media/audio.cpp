// An element's sound as PCM: read in place from the file's sound chunks, or
// converted once when it is not PCM already.
#include "media/audio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/bytes.h"
#include "platform/window.h"

namespace {
// Where each slot's PCM comes from: the stream it lies in, or the converted
// sound when the stream is compressed.
AviStream* gWaveStream[kElementSlots];
std::vector<uint8_t> gConvertedPcm[kElementSlots];
bool gConverted[kElementSlots];

void Warn(const std::string& text) { MessageBox(MainWnd, text, "", MB_OK | MB_ICONWARNING); }

// The stream's format block, zero-padded to the 20 bytes a WaveFormat reads;
// `stored` is how many of them the stream holds (0 when it cannot be read).
std::vector<uint8_t> ReadFormatBlock(AviStream* stream, size_t& stored) {
    stored = 0;
    int32_t size = 0;
    std::vector<uint8_t> fmt(20, 0);
    if (AVIStreamReadFormat(stream, 0, nullptr, &size) != 0 || size < 0) {
        Warn("AVIStreamReadFormat　失敗");
        return fmt;
    }
    fmt.assign(std::max<size_t>(size_t(size), 20), 0);
    if (AVIStreamReadFormat(stream, 0, fmt.data(), &size) != 0) {
        Warn("AVIStreamReadFormat　失敗");
        return fmt;
    }
    stored = size_t(size);
    return fmt;
}
}

int DecodeToWave(const std::vector<uint8_t>& sourceFormat, const uint8_t* data, uint32_t size, WaveFormat& format,
                 std::vector<uint8_t>& storage) {
    std::vector<uint8_t> pcmFormat;
    bool noConverter = false;
    if (!SoundConvertToPcm(sourceFormat, data, size, storage, pcmFormat, &noConverter)) {
        storage.clear();
        Warn(noConverter ? "変換ストリームのオープンに失敗しました。" : "変換に失敗しました。");
        return 0;
    }
    format = WaveFormatOfBlock(pcmFormat);
    format.formatTag = 1;
    return 1;
}

namespace {

// The whole compressed stream, read to be converted.  Empty after the
// warning when the stream cannot be read.
std::vector<uint8_t> ReadCompressed(AviStream* stream) {
    int32_t start = AVIStreamStart(stream);
    int32_t length = AVIStreamLength(stream);
    int32_t bytes = 0, samples = 0;
    int rc = AVIStreamRead(stream, start, length, nullptr, 0, &bytes, &samples);
    if (rc != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "AVIStreamReadの呼び出しに失敗しました。サイズ %d エラー %x", bytes,
                      static_cast<unsigned>(rc));
        Warn(text);
    }
    std::vector<uint8_t> raw(bytes > 0 ? size_t(bytes) : 0);
    int32_t got = 0;
    if (!raw.empty() && AVIStreamRead(stream, start, length, raw.data(), bytes, &got, &samples) != 0) raw.clear();
    raw.resize(size_t(std::max(got, 0)));
    return raw;
}

} // namespace

int GetAudioData(uint32_t slot, AviStream* stream, WaveFormat& format, uint64_t& size) {
    ReleaseWave(slot);
    size_t stored = 0;
    std::vector<uint8_t> fmt = ReadFormatBlock(stream, stored);
    gWaveStream[slot] = stream;
    size = AviStreamByteCount(stream);
    if (Le16(fmt.data()) == 1 && size > 0) {
        format = WaveFormatOfBlock(fmt);
        return 1;
    }
    gConverted[slot] = true;
    std::vector<uint8_t> raw = ReadCompressed(stream);
    // PCM whose header gives no sample size lies a chunk per sample: held whole.
    if (Le16(fmt.data()) == 1) {
        format = WaveFormatOfBlock(fmt);
        gConvertedPcm[slot] = std::move(raw);
        size = gConvertedPcm[slot].size();
        return 1;
    }
    fmt.resize(stored);
    if (DecodeToWave(fmt, raw.data(), uint32_t(raw.size()), format, gConvertedPcm[slot])) {
        size = gConvertedPcm[slot].size();
        return 1;
    }
    size = 0;
    Warn("DecodeToWave 失敗");
    return 0;
}

bool ReadWave(uint32_t slot, uint64_t offset, uint8_t* out, uint64_t count) {
    if (count == 0) return true;
    if (!gConverted[slot]) return gWaveStream[slot] && AviStreamReadBytes(gWaveStream[slot], offset, out, count) == 0;
    const std::vector<uint8_t>& pcm = gConvertedPcm[slot];
    if (offset > pcm.size() || count > pcm.size() - offset) return false;
    std::memcpy(out, pcm.data() + offset, size_t(count));
    return true;
}

AviStream* WaveStreamInPlace(uint32_t slot) { return gConverted[slot] ? nullptr : gWaveStream[slot]; }

void ReleaseWave(uint32_t slot) {
    gWaveStream[slot] = nullptr;
    gConverted[slot] = false;
    std::vector<uint8_t>().swap(gConvertedPcm[slot]);
}

int64_t FrameToSample(uint32_t el, uint64_t frame, uint32_t sampleRate) {
    return StreamFrameToSample(LoadStreamInfo[el], frame, sampleRate);
}

int64_t StreamFrameToSample(const AviStreamInfo& video, uint64_t frame, uint32_t sampleRate) {
    const uint64_t rate = video.rate;
    if (rate == 0) return 0;
    // frame * R * scale reaches past 64 bits for long files with fine time bases.
    const unsigned __int128 num = (unsigned __int128)frame * sampleRate * video.scale;
    return int64_t((2 * num + rate) / (2 * (unsigned __int128)rate));
}
