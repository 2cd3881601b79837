// An element's sound as PCM: the raw stream read into its file-backed
// buffer, converted when it is not PCM already.
#include "media/audio.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/window.h"

namespace {
// Converted PCM of each slot; replaced by the slot's next load.
std::vector<uint8_t> gConvertedPcm[kElementSlots];

void Warn(const std::string& text) { MessageBox(MainWnd, text, "", MB_OK | MB_ICONWARNING); }

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return Le16(b, at) | (uint32_t(Le16(b, at + 2)) << 16); }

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

WaveFormat ParseWaveFormat(const std::vector<uint8_t>& b) {
    WaveFormat f;
    f.formatTag = Le16(b, 0);
    f.channels = Le16(b, 2);
    f.samplesPerSec = Le32(b, 4);
    f.avgBytesPerSec = Le32(b, 8);
    f.blockAlign = Le16(b, 12);
    f.bitsPerSample = Le16(b, 14);
    f.cbSize = Le16(b, 16);
    return f;
}
}

int DecodeToWave(const std::vector<uint8_t>& sourceFormat, const uint8_t* data, uint32_t size, WaveFormat& format,
                 uint8_t*& out, uint32_t& outSize, std::vector<uint8_t>& storage) {
    out = nullptr;
    outSize = 0;
    std::vector<uint8_t> pcmFormat;
    bool noConverter = false;
    if (!SoundConvertToPcm(sourceFormat, data, size, storage, pcmFormat, &noConverter)) {
        storage.clear();
        Warn(noConverter ? "変換ストリームのオープンに失敗しました。" : "変換に失敗しました。");
        return 0;
    }
    pcmFormat.resize(20, 0);
    format = ParseWaveFormat(pcmFormat);
    format.formatTag = 1;
    out = storage.data();
    outSize = static_cast<uint32_t>(storage.size());
    return 1;
}

int GetAudioData(uint32_t slot, AviStream* stream, WaveFormat& format, uint8_t*& data, uint32_t& size) {
    size_t stored = 0;
    std::vector<uint8_t> fmt = ReadFormatBlock(stream, stored);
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
    uint32_t byteCount = bytes > 0 ? static_cast<uint32_t>(bytes) : 0;
    FileMapBuf& buf = LoadWaveBuf[slot];
    auto* view = static_cast<uint8_t*>(CreateFileMapBuf(buf, "ZelkamEdit_LoadAviWaveDataP", slot, byteCount, false, ""));
    int32_t got = 0;
    if (view && byteCount > 0) AVIStreamRead(stream, start, length, view, static_cast<int32_t>(buf.capacity), &got, &samples);

    if (Le16(fmt, 0) == 1) {
        format = ParseWaveFormat(fmt);
        data = view;
        size = byteCount;
        return 1;
    }
    fmt.resize(stored);
    if (DecodeToWave(fmt, view, byteCount, format, data, size, gConvertedPcm[slot])) return 1;
    Warn("DecodeToWave 失敗");
    return 0;
}
