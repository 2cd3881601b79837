// Wave output on an SDL audio device.  SDL pulls the element's PCM from the
// queued buffers in its own format.  A pull proves that everything pulled
// before it has been handed to the device; of that, one device buffer is
// taken as still unplayed, draining at the sample rate from that moment.
// So a stalled audio thread holds the position back instead of letting it
// run ahead of the sound.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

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

// Copies `frames` frames into the device's format: each 3-byte
// little-endian sample becomes the top three bytes of a 4-byte one.
void CopyFrames(uint8_t* out, const uint8_t* in, size_t frames, const WaveFormat& f) {
    if (f.bitsPerSample != 24) {
        std::memcpy(out, in, frames * f.blockAlign);
        return;
    }
    for (size_t i = 0, samples = frames * f.channels; i < samples; ++i, out += 4, in += 3) {
        out[0] = 0;
        std::memcpy(out + 1, in, 3);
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
        bufferFrames_ = got.samples;
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }

    // The bytes are played from the caller's buffer, which outlives them.
    bool Queue(const uint8_t* data, uint32_t size) override {
        std::lock_guard lock(mutex_);
        if (size >= format_.blockAlign) pieces_.push_back({data, size / format_.blockAlign});
        return true;
    }

    uint32_t Heard() override {
        std::lock_guard lock(mutex_);
        uint64_t unplayed = bufferFrames_ - std::min<uint64_t>(bufferFrames_, DrainedSinceDelivery());
        uint64_t played = delivered_ - std::min(delivered_, unplayed);
        uint64_t bytes = played * format_.blockAlign;
        heard_ = std::max(heard_, static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX)));
        return heard_;
    }

    void Stop() override {
        std::lock_guard lock(mutex_);
        pieces_.clear();
        frameInPiece_ = 0;
        taken_ = 0;
        delivered_ = 0;
        heard_ = 0;
    }

private:
    struct Piece {
        const uint8_t* data;
        uint32_t frames;
    };

    // SDL's audio thread: the next frames of the queue, silence after them.
    static void Pull(void* self, Uint8* out, int length) {
        static_cast<SdlWaveSink*>(self)->Fill(out, static_cast<size_t>(length));
    }

    void Fill(uint8_t* out, size_t length) {
        std::lock_guard lock(mutex_);
        if (delivered_ != taken_) {
            delivered_ = taken_;
            deliveredAt_ = Clock::now();
        }
        size_t wanted = length / deviceFrameBytes_, done = 0;
        while (done < wanted && !pieces_.empty()) {
            Piece& piece = pieces_.front();
            size_t n = std::min<size_t>(wanted - done, piece.frames - frameInPiece_);
            CopyFrames(out + done * deviceFrameBytes_, piece.data + size_t(frameInPiece_) * format_.blockAlign, n,
                       format_);
            done += n;
            frameInPiece_ += static_cast<uint32_t>(n);
            if (frameInPiece_ < piece.frames) continue;
            pieces_.pop_front();
            frameInPiece_ = 0;
        }
        std::memset(out + done * deviceFrameBytes_, silence_, length - done * deviceFrameBytes_);
        taken_ += done;
    }

    // Frames the device has played since the last delivery.
    uint64_t DrainedSinceDelivery() const {
        if (delivered_ == 0) return 0;
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - deliveredAt_).count();
        return uint64_t(us) * format_.samplesPerSec / 1000000;
    }

    SDL_AudioDeviceID id_ = 0;
    WaveFormat format_;
    uint32_t deviceFrameBytes_;
    uint32_t bufferFrames_ = 0;
    uint8_t silence_ = 0;

    std::mutex mutex_; // the fields below are shared with SDL's audio thread
    std::deque<Piece> pieces_;
    uint32_t frameInPiece_ = 0;
    uint64_t taken_ = 0;     // frames pulled since the last stop
    uint64_t delivered_ = 0; // of those, frames handed to the device
    Clock::time_point deliveredAt_;
    uint32_t heard_ = 0;     // high-water mark in bytes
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
