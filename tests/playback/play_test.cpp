// Playing the current segment: the picture follows the sound, or the clock
// when there is no sound to follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.h"
#include "display/display.h"
#include "platform/audio.h"
#include "platform/avi.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "playback_fixture.h"
#include "project/editing.h"
#include "project/project.h"
#include "support/element_wave.h"
#include "support/headless_program.h"

namespace {

// The frame whose sound the device has played so far.
uint32_t HeardFrame(uint32_t el) {
    uint32_t played = 0;
    if (waveOutGetPosition(glhWaveOut, &played) != MMSYSERR_NOERROR) return 0;
    return ElementFrameAtByte(el, uint64_t(glPlayStartByte) + played);
}

void MoveTo(uint32_t index) {
    glNowIndex = index;
    ResolvePlayListIndex();
}

} // namespace

TEST_F(PlaybackTest, PlaysToTheEndBehindTheSoundAndGoesBackToTheStart) {
    const int32_t el = Load(ClipInput("30", 1, 1));
    ASSERT_GE(el, 0);
    ASSERT_TRUE(Click(IDC_PLAY));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(MainWnd, IDC_SAVE)));
    uint32_t last = 0;
    const uint32_t start = TickCount();
    while (glPlaying != 0 && TickCount() - start < 10000) {
        RunMessagesFor(20);
        if (glPlaying == 0) break;
        EXPECT_GE(glNowIndex, last) << "went backwards";
        EXPECT_LE(glNowIndex, HeardFrame(el)) << "ran ahead of the sound";
        last = glNowIndex;
    }
    ASSERT_EQ(glPlaying, 0);
    EXPECT_GE(glNowIndex, LoadFrSuu[el] - 3);
    EXPECT_EQ(glhWaveOut, 0u);
    EXPECT_TRUE(ShownMessageBoxes().empty());

    ASSERT_TRUE(Click(IDC_BACK_TO_START));
    EXPECT_EQ(glNowIndex, 0u);
    EXPECT_EQ(LoadNowIndex[el], 0u);
    EXPECT_EQ(Text(IDC_NOW_FRAME), "0");
}

TEST_F(PlaybackTest, WithoutSoundThePictureFollowsTheClock) {
    const int32_t el = Load(ClipInput("30", 2, 0));
    ASSERT_GE(el, 0);
    MoveTo(5);
    const uint32_t before = TickCount();
    ASSERT_TRUE(Click(IDC_PLAY));
    const uint32_t after = TickCount();
    RunMessagesFor(200);
    const uint32_t tickFrom = TickCount();
    PlayTick();
    const uint32_t tickTo = TickCount();
    const uint32_t ms = uint32_t(LoadMsPerFrame[el]);
    EXPECT_EQ(glhWaveOut, 0u);
    EXPECT_GE(glNowIndex, 5 + (tickFrom - after) / ms);
    EXPECT_LE(glNowIndex, 5 + (tickTo - before) / ms);
    EXPECT_EQ(LoadNowIndex[el], glNowIndexInNowEl);
    ASSERT_TRUE(Click(IDC_STOP));
    EXPECT_EQ(glPlaying, 0);
}

TEST_F(PlaybackTest, PlayingAgainRestartsTheSoundFromTheCurrentFrame) {
    const int32_t el = Load(ClipInput("30", 2, 2));
    ASSERT_GE(el, 0);
    ASSERT_TRUE(Click(IDC_PLAY));
    const WaveOutHandle first = glhWaveOut;
    RunMessagesFor(300);
    ASSERT_GT(glNowIndex, 0u);
    ASSERT_TRUE(Click(IDC_PLAY));
    const uint32_t frame = glPlayStartInEl;
    EXPECT_EQ(glPlayStartIndex, frame);
    EXPECT_GT(frame, 0u);
    EXPECT_NE(glhWaveOut, first);
    EXPECT_EQ(glPlayStartByte, ElementByteAtFrame(el, frame));
    EXPECT_EQ(glPlayStartByte % LoadWaveFmt[el].blockAlign, 0u);
    EXPECT_EQ(glPlayWaveHdr.bufferLength, ElementByteAtFrame(el, LoadFrSuu[el]) - glPlayStartByte);
    EXPECT_EQ(std::memcmp(glPlayWaveBuf, ElementWaveBytes(el, glPlayStartByte).data(), glPlayWaveHdr.bufferLength), 0);
    uint32_t played = 0;
    ASSERT_EQ(waveOutGetPosition(glhWaveOut, &played), MMSYSERR_NOERROR);
    EXPECT_LT(played, glPlayWaveHdr.bufferLength);
    PlayTick();
    EXPECT_GE(glNowIndex, frame);
}

TEST_F(PlaybackTest, StopWhileNothingPlaysDoesNothing) {
    const int32_t el = Load(ClipInput("30", 1, 1));
    ASSERT_GE(el, 0);
    MoveTo(7);
    ASSERT_TRUE(Click(IDC_STOP));
    ASSERT_TRUE(Click(IDC_STOP));
    EXPECT_EQ(glPlaying, 0);
    EXPECT_EQ(glhWaveOut, 0u);
    EXPECT_EQ(glNowIndex, 7u);
    EXPECT_TRUE(ShownMessageBoxes().empty());
    PlayTick();
    EXPECT_EQ(glNowIndex, 7u);
}

// 29.97 frames a second: frame 1's sound starts at sample 1471 (of 1471.47),
// whose frame by the sound's clock is 0.  The picture must not step back.
TEST_F(PlaybackTest, ThePictureNeverStartsBeforeTheStartFrame) {
    const int32_t el = Load(ClipInput("30000/1001", 1, 1));
    ASSERT_GE(el, 0);
    ASSERT_EQ(ElementByteAtFrame(el, 1), 1471u * LoadWaveFmt[el].blockAlign);
    ASSERT_EQ(ElementFrameAtByte(el, ElementByteAtFrame(el, 1)), 0u);
    MoveTo(1);
    ASSERT_TRUE(Click(IDC_PLAY));
    PlayTick();
    EXPECT_GE(glNowIndex, 1u);
}

// A sound of 0.3 s under a video of 1 s: once all of it was heard the
// picture goes on by the clock to the end.
TEST_F(PlaybackTest, SoundShorterThanTheVideoStillPlaysToTheEnd) {
    const int32_t el = Load(ClipInput("30", 1, 0.3));
    ASSERT_GE(el, 0);
    ASSERT_GT(LoadWaveSize[el], 0u);
    ASSERT_LT(ElementFrameAtByte(el, LoadWaveSize[el]), 12u);
    ASSERT_TRUE(Click(IDC_PLAY));
    EXPECT_EQ(glPlaySoundOn, 1);
    ASSERT_TRUE(RunUntilStopped(10000));
    EXPECT_GE(glNowIndex, LoadFrSuu[el] - 3);
}

// The sound covers the current segment only: when later segments follow,
// the picture waits at the next segment's first frame until Stop.
TEST_F(PlaybackTest, AtTheSegmentsEndThePictureWaitsForStop) {
    const int32_t el = Load(ClipInput("30", 1, 1));
    ASSERT_GE(el, 0);
    MoveTo(10);
    KukanCut();
    ASSERT_EQ(glKukanSuu, 2u);
    MoveTo(0);
    ASSERT_TRUE(Click(IDC_PLAY));
    ASSERT_EQ(glPlaySoundOn, 1);
    const uint32_t start = TickCount();
    uint32_t played = 0;
    while (TickCount() - start < 5000 && waveOutGetPosition(glhWaveOut, &played) == MMSYSERR_NOERROR &&
           played < glPlayWaveHdr.bufferLength)
        RunMessagesFor(20);
    RunMessagesFor(300);
    EXPECT_EQ(glPlaying, 1);
    EXPECT_GE(glNowIndex, 9u);
    EXPECT_LE(glNowIndex, 10u);
    ASSERT_TRUE(Click(IDC_STOP));
    EXPECT_EQ(glPlaying, 0);
}

// Starting where the sound has already ended, or on an element whose sound
// is empty, starts no device; the picture follows the clock.
TEST_F(PlaybackTest, NoSoundLeftFollowsTheClock) {
    const int32_t el = Load(ClipInput("30", 1, 0.3));
    ASSERT_GE(el, 0);
    for (bool empty : {false, true}) {
        if (empty) LoadWaveSize[el] = 0;
        MoveTo(20);
        ASSERT_TRUE(Click(IDC_PLAY));
        EXPECT_EQ(glhWaveOut, 0u);
        EXPECT_EQ(glPlaySoundOn, 0);
        ASSERT_TRUE(RunUntilStopped(10000));
        EXPECT_GE(glNowIndex, LoadFrSuu[el] - 3);
        EXPECT_TRUE(ShownMessageBoxes().empty());
    }
}

// Every wave call that fails shows its box, and the next call runs anyway;
// the picture then follows the clock.
struct FailureCase {
    const char* name;
    WaveCall call;
    uint32_t code;
    std::vector<std::pair<std::string, uint32_t>> boxes; // caption, code
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name << " fails"; }

class WaveFailureTest : public PlaybackTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WaveFailureTest, ShowsTheCallsBoxAndPlaysOn) {
    const int32_t el = Load(ClipInput("30", 1, 1));
    ASSERT_GE(el, 0);
    SetWaveOutFailure(GetParam().call, GetParam().code);
    ASSERT_TRUE(Click(IDC_PLAY));
    SetWaveOutFailure(GetParam().call, 0);
    const auto& shown = ShownMessageBoxes();
    ASSERT_EQ(shown.size(), GetParam().boxes.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].caption, GetParam().boxes[i].first);
        EXPECT_EQ(shown[i].text, MmErrText(GetParam().boxes[i].second));
        EXPECT_EQ(shown[i].owner, MainWnd);
        EXPECT_EQ(shown[i].flags, MB_OK);
    }
    EXPECT_EQ(glPlaying, 1);
    EXPECT_EQ(glPlaySoundOn, 0);
    ASSERT_TRUE(RunUntilStopped(10000));
    EXPECT_GE(glNowIndex, LoadFrSuu[el] - 3);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WaveFailureTest,
    ::testing::Values(
        FailureCase{"Open", WaveCall::Open, MMSYSERR_ALLOCATED,
                    {{"waveOutOpen", MMSYSERR_ALLOCATED},
                     {"waveOutPrepareHeader", MMSYSERR_INVALHANDLE},
                     {"waveOutWrite", MMSYSERR_INVALHANDLE}}},
        FailureCase{"PrepareHeader", WaveCall::PrepareHeader, MMSYSERR_NOMEM,
                    {{"waveOutPrepareHeader", MMSYSERR_NOMEM}, {"waveOutWrite", WAVERR_UNPREPARED}}},
        FailureCase{"Write", WaveCall::Write, MMSYSERR_NOMEM, {{"waveOutWrite", MMSYSERR_NOMEM}}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A position the device cannot report hands the picture to the clock.
TEST_F(PlaybackTest, APositionTheDeviceCannotGiveHandsOverToTheClock) {
    const int32_t el = Load(ClipInput("30", 1, 1));
    ASSERT_GE(el, 0);
    ASSERT_TRUE(Click(IDC_PLAY));
    RunMessagesFor(100);
    const uint32_t shown = glNowIndex;
    SetWaveOutFailure(WaveCall::GetPosition, MMSYSERR_ERROR);
    PlayTick();
    EXPECT_GE(glNowIndex, shown);
    EXPECT_EQ(glPlaySoundOn, 0);
    ASSERT_TRUE(RunUntilStopped(10000));
    EXPECT_GE(glNowIndex, LoadFrSuu[el] - 3);
}

// Deleting the segment that plays releases its element: the sound and the
// clock of that element must end with it, not run on over the next file.
TEST_F(PlaybackTest, DeletingThePlayingElementsSegmentStopsPlayback) {
    const int32_t el = Load(ClipInput("30", 4, 4));
    ASSERT_GE(el, 0);
    ASSERT_GE(Load(ClipInput("30", 4, 0)), 0);
    MoveTo(0);
    ASSERT_EQ(glNowElNum, uint32_t(el));
    ASSERT_TRUE(Click(IDC_PLAY));
    RunMessagesFor(100);
    ASSERT_NE(glPlaying, 0);
    ASSERT_TRUE(Click(IDC_DELETE_SEGMENT));
    ASSERT_TRUE(ElementHeldForUndo(uint32_t(el))) << "the element left the play list with its only segment";
    EXPECT_EQ(glPlaying, 0);
    EXPECT_EQ(glhWaveOut, 0u);
    EXPECT_EQ(glPlayWaveBuf, nullptr);
}

// A drop inserts a segment and moves the play-list indices under the
// sound, so it ends playback first.
TEST_F(PlaybackTest, ADropWhilePlayingStopsPlaybackFirst) {
    ASSERT_GE(Load(ClipInput("30", 4, 4)), 0);
    ASSERT_TRUE(Click(IDC_PLAY));
    RunMessagesFor(100);
    ASSERT_NE(glPlaying, 0);
    ASSERT_GE(Load(ClipInput("30", 1, 0)), 0);
    EXPECT_EQ(glKukanSuu, 2u);
    EXPECT_EQ(glPlaying, 0);
    EXPECT_EQ(glhWaveOut, 0u);
    EXPECT_EQ(glPlayWaveBuf, nullptr);
}

// A device that would not close may still be reading the play buffer in
// place, so the buffer must outlive it.
TEST_F(PlaybackTest, APlayBufferIsKeptWhileItsDeviceDidNotClose) {
    ASSERT_GE(Load(ClipInput("30", 1, 1)), 0);
    ASSERT_TRUE(Click(IDC_PLAY));
    const WaveOutHandle device = glhWaveOut;
    const uint8_t* buffer = glPlayWaveBuf;
    ASSERT_NE(buffer, nullptr);
    SetWaveOutFailure(WaveCall::Reset, MMSYSERR_ERROR);
    SetWaveOutFailure(WaveCall::Close, MMSYSERR_ERROR);
    ASSERT_TRUE(Click(IDC_STOP));
    uint32_t played = 0;
    ASSERT_EQ(waveOutGetPosition(device, &played), MMSYSERR_NOERROR) << "the device is still open";
    EXPECT_EQ(glPlayWaveBuf, buffer);
    SetWaveOutFailure(WaveCall::Reset, 0);
    SetWaveOutFailure(WaveCall::Close, 0);
}

// Playback scales each frame straight from the decoder, the paused view
// through its source-frame surface: the same frame must look the same, and
// the surface must hold it again once playback has stopped.
TEST_F(PlaybackTest, AFrameShownWhilePlayingLooksAsItDoesWhenStoppedThere) {
    // Larger than the view box, so that the view scales it down.
    const int32_t el = Load(MakeFfmpegInput("clip_1920x1080_sound.avi",
                                            "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=2 -f lavfi -i "
                                            "sine=sample_rate=44100:duration=2 -c:a pcm_s16le -ac 2 -c:v mjpeg"));
    ASSERT_GE(el, 0);
    int32_t w = 0, h = 0;
    ShownFrameSize(uint32_t(el), w, h);
    ASSERT_GT(w, 0);
    ASSERT_TRUE(Click(IDC_PLAY));
    RunMessagesFor(400);
    ASSERT_NE(glPlaying, 0);
    const uint32_t shown = LastShownIndex[el];
    ASSERT_GT(shown, 0u);
    const Surface& mem = *glMainWndMemDC.hdc;
    std::vector<Color> playing;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) playing.push_back(PixelAt(mem, x, y));
    ASSERT_TRUE(Click(IDC_STOP));
    PumpMessages();
    // Another frame first, so that the stopped view scales this one anew.
    for (uint32_t index : {shown + 1, shown}) {
        MoveTo(index);
        LoadNowIndex[el] = index;
        InvalidateWindow(MainWnd);
        PumpMessages();
        ASSERT_EQ(LastShownIndex[el], index);
    }
    std::vector<Color> stopped;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) stopped.push_back(PixelAt(mem, x, y));
    EXPECT_TRUE(playing == stopped);
    const uint8_t* frame = AVIStreamGetFrame(LoadpGetFrame[el], int32_t(shown));
    ASSERT_NE(frame, nullptr);
    const uint32_t* bottomRow = reinterpret_cast<const uint32_t*>(frame + 40);
    for (int32_t x = 0; x < LoadWidth[el]; ++x)
        ASSERT_EQ(PixelAt(*glMotoDC[el].hdc, x, LoadHeight[el] - 1), bottomRow[x] & 0xFFFFFF) << x;
}
