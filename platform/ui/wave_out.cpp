// Wave output: the handle table and the calls' rules; the backend's sink
// does the sound.
#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>

#include "platform/audio.h"

#include "platform/ui/ui_internal.h"

namespace {

// Keeps the open wave output devices in a table by handle and checks each call before it reaches
// the device's sink. waveOutOpen gets a sink from the backend and stores it with the format; the
// other calls look the handle up, and erasing an entry destroys its sink. A buffer is prepared,
// written and unprepared in that order, tracked by flag bits in its own header. Nothing here takes
// a lock, so the calls must come from one thread.
struct WaveOutRecord {
    std::unique_ptr<WaveSink> sink;
    WaveFormat format;
};

std::map<WaveOutHandle, WaveOutRecord> gDevices;
// Handles count up from 1, so the 0 that waveOutOpen stores on failure never matches an early
// entry, and a closed handle is not handed out again at the next open.
WaveOutHandle gNextHandle = 1;
// Indexed by WaveCall, so a new call needs a larger array. A code stays in force until it is set
// back to 0; returning it does not use it up.
std::array<uint32_t, 7> gFailures{};

bool Injected(WaveCall call, uint32_t& code) {
    code = gFailures[static_cast<size_t>(call)];
    return code != 0;
}

// The pointer is good until that device's entry is erased; opening other devices does not move it.
WaveOutRecord* FindDevice(WaveOutHandle device) {
    auto it = gDevices.find(device);
    return it == gDevices.end() ? nullptr : &it->second;
}

// What every header call checks first: an injected failure, the handle and
// the header; 0 when the call may go on.
uint32_t HeaderCallRefused(WaveCall call, WaveOutHandle device, const WaveHeader* header, uint32_t headerSize,
                           WaveOutRecord*& d) {
    uint32_t code = 0;
    if (Injected(call, code)) return code;
    d = FindDevice(device);
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || headerSize < kWaveHeaderSize) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

// blockAlign must match exactly: 16-bit stereo needs 2 * (16 / 8) = 4. Passing also means it is
// not 0, which waveOutWrite relies on when it divides by it.
bool PcmFormatOk(const WaveFormat& f) {
    if (f.formatTag != 1 || f.channels == 0 || f.samplesPerSec == 0) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 && f.bitsPerSample != 32) return false;
    return f.blockAlign == f.channels * (f.bitsPerSample / 8);
}

class ClockWaveSink : public WaveSink {
public:
    explicit ClockWaveSink(const WaveFormat& format) : format_(format) {}

    bool Queue(const uint8_t*, uint32_t size) override {
        // The clock starts with the first bytes after creation or Stop; later buffers extend the
        // total without restarting it.
        if (queued_ == 0) start_ = Clock::now();
        queued_ += size;
        return true;
    }
    uint32_t Heard() override {
        if (queued_ == 0) return 0;
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
        // Worked in 64 bits and rounded down to whole blocks: at 176400 bytes per second and
        // blockAlign 4, 100 microseconds give 17 bytes, reported as 16. The result never exceeds
        // what was queued.
        uint64_t bytes = uint64_t(us) * format_.avgBytesPerSec / 1000000;
        bytes -= bytes % std::max<uint16_t>(format_.blockAlign, 1);
        return uint32_t(std::min<uint64_t>(bytes, queued_));
    }
    // Zeroing the total is enough: Heard then returns 0 and the next Queue restarts the clock.
    void Stop() override { queued_ = 0; }

private:
    using Clock = std::chrono::steady_clock;
    WaveFormat format_;
    Clock::time_point start_;
    uint64_t queued_ = 0;
};

} // namespace

std::unique_ptr<WaveSink> MakeClockWaveSink(const WaveFormat& format) {
    return std::make_unique<ClockWaveSink>(format);
}

void CloseAllWaveOut() { gDevices.clear(); }

void SetWaveOutFailure(WaveCall call, uint32_t code) { gFailures[static_cast<size_t>(call)] = code; }

uint32_t waveOutOpen(WaveOutHandle* out, uint32_t device, const WaveFormat& format, WindowId) {
    uint32_t code = 0;
    if (!out) return MMSYSERR_INVALPARAM;
    *out = 0;
    if (Injected(WaveCall::Open, code)) return code;
    // Widened so that a device number such as 0xFFFFFFFF stays a large positive value and is
    // refused instead of turning into -1.
    if (int64_t(device) >= AudioOutputDeviceCount()) return MMSYSERR_BADDEVICEID;
    if (!PcmFormatOk(format)) return WAVERR_BADFORMAT;
    std::unique_ptr<WaveSink> sink = Ui().OpenWaveSink(device, format, code);
    // A sink that fails without giving a code must still not look like success.
    if (!sink) return code ? code : MMSYSERR_ERROR;
    WaveOutHandle handle = gNextHandle++;
    gDevices[handle] = WaveOutRecord{std::move(sink), format};
    *out = handle;
    return MMSYSERR_NOERROR;
}

uint32_t waveOutPrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t headerSize) {
    WaveOutRecord* d = nullptr;
    if (uint32_t code = HeaderCallRefused(WaveCall::PrepareHeader, device, header, headerSize, d)) return code;
    header->flags = (header->flags & ~WHDR_DONE) | WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t waveOutWrite(WaveOutHandle device, WaveHeader* header, uint32_t headerSize) {
    WaveOutRecord* d = nullptr;
    if (uint32_t code = HeaderCallRefused(WaveCall::Write, device, header, headerSize, d)) return code;
    if (!(header->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    // Only whole blocks are queued: 1002 bytes at blockAlign 4 become 1000.
    uint32_t whole = header->bufferLength - header->bufferLength % d->format.blockAlign;
    // The device reads the buffer in place while it plays.
    if (whole > 0 && !header->data) return MMSYSERR_INVALPARAM;
    if (!d->sink->Queue(header->data, whole)) return MMSYSERR_NOMEM;
    // Set only once the sink has taken the bytes; it stays set until waveOutUnprepareHeader, even
    // after a reset.
    header->flags |= WHDR_INQUEUE;
    return MMSYSERR_NOERROR;
}

uint32_t waveOutGetPosition(WaveOutHandle device, uint32_t* bytesPlayed) {
    uint32_t code = 0;
    if (Injected(WaveCall::GetPosition, code)) return code;
    WaveOutRecord* d = FindDevice(device);
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!bytesPlayed) return MMSYSERR_INVALPARAM;
    *bytesPlayed = d->sink->Heard();
    return MMSYSERR_NOERROR;
}

uint32_t waveOutReset(WaveOutHandle device) {
    uint32_t code = 0;
    if (Injected(WaveCall::Reset, code)) return code;
    WaveOutRecord* d = FindDevice(device);
    if (!d) return MMSYSERR_INVALHANDLE;
    // The handle stays open, and the position counts from 0 again.
    d->sink->Stop();
    return MMSYSERR_NOERROR;
}

uint32_t waveOutUnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t headerSize) {
    WaveOutRecord* d = nullptr;
    if (uint32_t code = HeaderCallRefused(WaveCall::UnprepareHeader, device, header, headerSize, d)) return code;
    // Only the flags change; the sink is not told, so queued bytes must stay alive until
    // waveOutReset or waveOutClose.
    header->flags &= ~(WHDR_PREPARED | WHDR_INQUEUE);
    return MMSYSERR_NOERROR;
}

uint32_t waveOutClose(WaveOutHandle device) {
    uint32_t code = 0;
    // An injected failure leaves the device open and its handle usable.
    if (Injected(WaveCall::Close, code)) return code;
    auto it = gDevices.find(device);
    if (it == gDevices.end()) return MMSYSERR_INVALHANDLE;
    gDevices.erase(it);
    return MMSYSERR_NOERROR;
}
