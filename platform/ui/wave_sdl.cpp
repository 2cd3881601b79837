// Wave output on an SDL audio device.  SDL pulls the element's PCM from our
// queue in its own format; what has been heard is what SDL has pulled less
// what is still unplayed (the last piece pulled and the device's buffer),
// which drains at the sample rate from the moment of the last pull.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio.h"

#include "platform/ui/ui_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// SDL has no 24-bit samples: they go out as 32-bit ones.
SDL_AudioFormat DeviceSampleFormat(uint16_t bits) {
    if (bits == 8) return AUDIO_U8;
    if (bits == 16) return AUDIO_S16LSB;
    return AUDIO_S32LSB;
}

// Appends the samples in the device's format: each 3-byte little-endian
// sample becomes the top three bytes of a 4-byte one.
void AppendSamples(std::vector<uint8_t>& out, const uint8_t* data, uint32_t size, uint16_t bits) {
    if (bits != 24) {
        out.insert(out.end(), data, data + size);
        return;
    }
    for (uint32_t i = 0; i + 3 <= size; i += 3) {
        out.push_back(0);
        out.insert(out.end(), data + i, data + i + 3);
    }
}

// Frames per device buffer: the smallest power of two that lasts at least
// 20 ms and fills at least 4096 bytes, so that a file-backed driver (disk)
// writes whole pages and holds on the disk all it has been given.
Uint16 BufferFrames(uint32_t rate, uint32_t frameBytes) {
    uint32_t frames = 256;
    while (frames < 32768 && (frames * 50 < rate || frames * frameBytes < 4096)) frames *= 2;
    return static_cast<Uint16>(frames);
}

bool Busy(const char* error) { return error && std::strstr(error, "busy"); }

class SdlWaveSink : public WaveSink {
public:
    SdlWaveSink(const WaveFormat& format, uint32_t deviceFrameBytes)
        : format_(format), deviceFrameBytes_(deviceFrameBytes) {}
    ~SdlWaveSink() override {
        if (id_) SDL_CloseAudioDevice(id_);
    }

    // Opens the device and starts it pulling (silence until a buffer comes).
    bool Open(const char* name, SDL_AudioSpec want) {
        want.callback = Pull;
        want.userdata = this;
        SDL_AudioSpec got{};
        id_ = SDL_OpenAudioDevice(name, 0, &want, &got, 0);
        if (!id_) return false;
        silence_ = got.silence;
        deviceBufferBytes_ = got.size;
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }

    bool Queue(const uint8_t* data, uint32_t size) override {
        std::lock_guard lock(mutex_);
        AppendSamples(pending_, data, size, format_.bitsPerSample);
        return true;
    }

    uint32_t Heard() override {
        std::lock_guard lock(mutex_);
        uint64_t unplayed = uint64_t(lastPiece_) + deviceBufferBytes_;
        uint64_t drained = DrainedSinceLastPull();
        uint64_t played = taken_ - std::min(taken_, unplayed > drained ? unplayed - drained : 0);
        uint64_t bytes = played / deviceFrameBytes_ * format_.blockAlign;
        heard_ = std::max(heard_, static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX)));
        return heard_;
    }

    void Stop() override {
        std::lock_guard lock(mutex_);
        pending_.clear();
        readPos_ = 0;
        taken_ = 0;
        lastPiece_ = 0;
        heard_ = 0;
    }

private:
    // SDL's audio thread: the next piece of the queue, silence after it.
    static void Pull(void* self, Uint8* out, int length) {
        static_cast<SdlWaveSink*>(self)->Fill(out, static_cast<size_t>(length));
    }

    void Fill(uint8_t* out, size_t length) {
        std::lock_guard lock(mutex_);
        size_t n = std::min(length, pending_.size() - readPos_);
        std::memcpy(out, pending_.data() + readPos_, n);
        std::memset(out + n, silence_, length - n);
        readPos_ += n;
        if (readPos_ == pending_.size()) {
            pending_.clear();
            readPos_ = 0;
        }
        if (n == 0) return;
        taken_ += n;
        lastPiece_ = static_cast<uint32_t>(n);
        lastPull_ = Clock::now();
    }

    // Device-format bytes the device has played since the last pull.
    uint64_t DrainedSinceLastPull() const {
        if (taken_ == 0) return 0;
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - lastPull_).count();
        return uint64_t(us) * format_.samplesPerSec / 1000000 * deviceFrameBytes_;
    }

    SDL_AudioDeviceID id_ = 0;
    WaveFormat format_;
    uint32_t deviceFrameBytes_;
    uint32_t deviceBufferBytes_ = 0;
    uint8_t silence_ = 0;

    std::mutex mutex_; // the fields below are shared with SDL's audio thread
    std::vector<uint8_t> pending_;
    size_t readPos_ = 0;
    uint64_t taken_ = 0;     // device-format bytes pulled since the last stop
    uint32_t lastPiece_ = 0; // bytes of the last pull that took any
    Clock::time_point lastPull_;
    uint32_t heard_ = 0;     // high-water mark, source-format bytes
};

} // namespace

std::unique_ptr<WaveSink> MakeSdlWaveSink(uint32_t device, const WaveFormat& format, uint32_t& result) {
    if (!SdlAudioReady()) {
        result = MMSYSERR_NODRIVER;
        return nullptr;
    }
    if (format.channels > 8) {
        result = WAVERR_BADFORMAT;
        return nullptr;
    }
    // A driver that cannot list its devices has only the default one, device 0.
    int listed = SDL_GetNumAudioDevices(0);
    if (listed < 0 ? device != 0 : int64_t(device) >= listed) {
        result = MMSYSERR_BADDEVICEID;
        return nullptr;
    }
    const char* name = listed < 0 ? nullptr : SDL_GetAudioDeviceName(static_cast<int>(device), 0);
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.samplesPerSec);
    want.format = DeviceSampleFormat(format.bitsPerSample);
    want.channels = static_cast<Uint8>(format.channels);
    uint32_t frameBytes = format.channels * (SDL_AUDIO_BITSIZE(want.format) / 8);
    want.samples = BufferFrames(format.samplesPerSec, frameBytes);
    auto sink = std::make_unique<SdlWaveSink>(format, frameBytes);
    if (!sink->Open(name, want)) {
        result = Busy(SDL_GetError()) ? MMSYSERR_ALLOCATED : MMSYSERR_ERROR;
        return nullptr;
    }
    return sink;
}
