// The wave output calls' rules on the headless backend's clock sink.
#include "wave_fixture.h"

namespace {

struct BadFormatCase {
    const char* name;
    WaveFormat format;
};

// Works on its own copy of the format, so each table entry starts from a sound one and changes a
// single field. The plain function pointer accepts only lambdas without captures.
WaveFormat With(WaveFormat f, void (*change)(WaveFormat&)) {
    change(f);
    return f;
}

// Each entry breaks one rule. In BlockAlignWrong, for example, two channels of 16 bits make 4
// bytes per block, so 3 contradicts the other fields. TwelveBits goes through Pcm directly, so
// only the sample size is at odds.
const BadFormatCase kBadFormats[] = {
    {"NotPcm", With(Pcm(44100, 16, 2), [](WaveFormat& f) { f.formatTag = 2; })},
    {"NoChannels", With(Pcm(44100, 16, 2), [](WaveFormat& f) { f.channels = 0; })},
    {"NoRate", With(Pcm(44100, 16, 2), [](WaveFormat& f) { f.samplesPerSec = 0; })},
    {"TwelveBits", Pcm(44100, 12, 2)},
    {"BlockAlignWrong", With(Pcm(44100, 16, 2), [](WaveFormat& f) { f.blockAlign = 3; })},
};

class BadFormat : public ::testing::TestWithParam<BadFormatCase> {
protected:
    void SetUp() override {
        PlatformOptions o;
        o.backend = Backend::Headless;
        PlatformInit(o);
    }
    void TearDown() override { PlatformShutdown(); }
};

} // namespace

TEST_P(BadFormat, OpenRefusesIt) {
    // The start value is not zero, so the check below shows that a refused open overwrites the
    // handle with 0.
    WaveOutHandle h = 77;
    EXPECT_EQ(waveOutOpen(&h, 0, GetParam().format, 0), WAVERR_BADFORMAT);
    EXPECT_EQ(h, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, BadFormat, ::testing::ValuesIn(kBadFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WavePlatform, DeviceNumberPastTheLastIsBad) {
    // Two devices are set up, so 0 and 1 are valid numbers and 2 is the first bad one. The largest
    // 32-bit number is refused as well and does not stand for a default device.
    Init(false, 2);
    WaveOutHandle h = 0;
    EXPECT_EQ(waveOutOpen(&h, 2, Pcm(44100, 16, 2), 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutOpen(&h, 0xFFFFFFFFu, Pcm(44100, 16, 2), 0), MMSYSERR_BADDEVICEID);
    ASSERT_EQ(waveOutOpen(&h, 1, Pcm(44100, 16, 2), 0), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(WavePlatform, EveryCallRefusesAHandleThatIsNotOpen) {
    Init(false);
    WaveOutHandle closed = 0;
    ASSERT_EQ(waveOutOpen(&closed, 0, Pcm(44100, 16, 2), 0), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(closed), MMSYSERR_NOERROR);
    // Three ways of not being open: the zero handle, one that was closed and one that was never
    // given out.
    for (WaveOutHandle h : {WaveOutHandle(0), closed, WaveOutHandle(9999)}) {
        WaveHeader header;
        uint32_t bytes = 0;
        EXPECT_EQ(waveOutPrepareHeader(h, &header, kWaveHeaderSize), MMSYSERR_INVALHANDLE);
        // The header is neither prepared nor filled, yet the handle error is expected: the handle
        // is checked before the header.
        EXPECT_EQ(waveOutWrite(h, &header, kWaveHeaderSize), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutGetPosition(h, &bytes), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutReset(h), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutUnprepareHeader(h, &header, kWaveHeaderSize), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);
    }
}

TEST_F(WavePlatform, WriteWantsAPreparedHeader) {
    Init(false);
    WaveOutHandle h = 0;
    ASSERT_EQ(waveOutOpen(&h, 0, Pcm(44100, 16, 2), 0), MMSYSERR_NOERROR);
    std::vector<uint8_t> data = Tone(4000);
    WaveHeader header;
    header.data = data.data();
    header.bufferLength = 4000;
    EXPECT_EQ(waveOutWrite(h, &header, kWaveHeaderSize), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(h, &header, kWaveHeaderSize), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutUnprepareHeader(h, &header, kWaveHeaderSize), MMSYSERR_NOERROR);
    // Unpreparing takes the header back to its first state, so the write is refused again with the
    // same code. The position stays 0 because neither refused write queued any data.
    EXPECT_EQ(waveOutWrite(h, &header, kWaveHeaderSize), WAVERR_UNPREPARED);
    EXPECT_EQ(Position(h), 0u);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(WavePlatform, InjectedFailureComesBackUntilCleared) {
    Init(false);
    const WaveFormat f = Pcm(44100, 16, 2);
    SetWaveOutFailure(WaveCall::Open, MMSYSERR_ALLOCATED);
    WaveOutHandle h = 5;
    EXPECT_EQ(waveOutOpen(&h, 0, f, 0), MMSYSERR_ALLOCATED);
    EXPECT_EQ(h, 0u);
    // The open failure has to be cleared first, because StartPlaying needs a working open. The
    // other failures are set only after it has started playback.
    SetWaveOutFailure(WaveCall::Open, 0);

    Playing p;
    StartPlaying(p, 0, f, 4000);
    const std::pair<WaveCall, uint32_t> injected[] = {
        {WaveCall::PrepareHeader, MMSYSERR_NOMEM}, {WaveCall::Write, MMSYSERR_NODRIVER},
        {WaveCall::GetPosition, MMSYSERR_ERROR},   {WaveCall::Reset, MMSYSERR_INVALPARAM},
        {WaveCall::UnprepareHeader, WAVERR_STILLPLAYING}, {WaveCall::Close, MMSYSERR_ERROR},
    };
    // All of these are active together, so each result below also shows that a call reports its
    // own code and not that of another.
    for (auto [call, code] : injected) SetWaveOutFailure(call, code);
    uint32_t bytes = 0;
    EXPECT_EQ(waveOutPrepareHeader(p.handle, &p.header, kWaveHeaderSize), MMSYSERR_NOMEM);
    EXPECT_EQ(waveOutWrite(p.handle, &p.header, kWaveHeaderSize), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveOutGetPosition(p.handle, &bytes), MMSYSERR_ERROR);
    EXPECT_EQ(waveOutReset(p.handle), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutUnprepareHeader(p.handle, &p.header, kWaveHeaderSize), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(p.handle), MMSYSERR_ERROR);
    // Twice: a failure stays until it is cleared.
    EXPECT_EQ(waveOutClose(p.handle), MMSYSERR_ERROR);
    // Cleared before StopPlaying, whose own wave calls would otherwise meet the injected failures.
    for (auto [call, code] : injected) SetWaveOutFailure(call, 0);
    StopPlaying(p);
}

TEST_F(WavePlatform, ClockPositionRunsToTheEndAndResetTakesItBackToZero) {
    Init(false);
    const WaveFormat f = Pcm(8000, 16, 2);
    Playing p;
    // Not a whole number of blocks: the odd bytes at the end are never played.
    StartPlaying(p, 0, f, 1203);
    // A block is 2 channels of 2 bytes, so 1203 bytes hold 300 whole blocks and 3 odd bytes, and
    // the position ends at 1200. At 32000 bytes per second that takes 37.5 ms.
    EXPECT_EQ(WatchPosition(p.handle, 1200, f.blockAlign), 1200u);
    EXPECT_EQ(waveOutReset(p.handle), MMSYSERR_NOERROR);
    EXPECT_EQ(Position(p.handle), 0u);
    StopPlaying(p);
}

TEST_F(WavePlatform, WriteRefusesAHeaderWithoutItsBuffer) {
    Init(false);
    WaveOutHandle h = 0;
    ASSERT_EQ(waveOutOpen(&h, 0, Pcm(44100, 16, 2), 0), MMSYSERR_NOERROR);
    WaveHeader header;
    // The length is set but the data pointer is not. Preparing accepts such a header; the write is
    // the call that refuses it.
    header.bufferLength = 4000;
    ASSERT_EQ(waveOutPrepareHeader(h, &header, kWaveHeaderSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(h, &header, kWaveHeaderSize), MMSYSERR_INVALPARAM);
    EXPECT_EQ(Position(h), 0u);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(WavePlatform, ShutdownClosesTheDevicesItsBackendOpened) {
    Init(false);
    Playing p;
    StartPlaying(p, 0, Pcm(44100, 16, 2), 4000);
    // The device is left open and playing on purpose, with no StopPlaying before the shutdown.
    PlatformShutdown();
    // A new start is needed to ask about the old handle; it must be unknown there, although a
    // device was open under it before the shutdown.
    Init(false);
    uint32_t bytes = 0;
    EXPECT_EQ(waveOutGetPosition(p.handle, &bytes), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(p.handle), MMSYSERR_INVALHANDLE);
}
