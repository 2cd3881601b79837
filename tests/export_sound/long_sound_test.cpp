// Sound past what 32-bit byte counts hold: an eight-hour recording loads
// with its sound, plays from late on, saves a cut with its own samples, and
// a WAV past the 32-bit sizes is written as RF64.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "export/export.h"
#include "playback/playback.h"
#include "project/project.h"
#include "sound_fixture.h"
#include "support/element_wave.h"
#include "support/long_recording.h"

namespace {

// The tests tell places in the sound apart by stamps: the first 8 bytes of a second hold that
// second's number. A wrapped or misplaced offset therefore shows up as a wrong number. The same
// stamps are read from the loaded element, the play buffer and a saved cut.
constexpr uint32_t kHours = 8;
// 64 bits wide so that products with it do not wrap: 28800 seconds come to 5,529,600,000 bytes,
// past the 4,294,967,296 that 32 bits can count.
constexpr uint64_t kSecond = 48000 * 4;  // bytes of one second's sound

uint64_t StampAt(const uint8_t* p) {
    uint64_t v = 0;
    // Copied because the stamp may lie at an address not aligned for a 64-bit read.
    std::memcpy(&v, p, 8);
    return v;
}

class LongSound : public SoundTest {
protected:
    int32_t LoadLong() {
        const std::string path = work + "/long.avi";
        if (!long_recording::MakeLongRecording(path, kHours)) return -1;
        return Load(path, "long.avi");
    }
};

TEST_F(LongSound, EightHoursLoadWithTheirSoundAndPlayFromLateOn) {
    const int32_t el = LoadLong();
    ASSERT_GE(el, 0) << BoxLog();
    EXPECT_EQ(BoxLog(), "");
    ASSERT_EQ(LoadFrSuu[el], kHours * 3600);
    ASSERT_EQ(LoadWaveSize[el], uint64_t(kHours) * 3600 * kSecond);
    // 22000 s starts just below the 32-bit limit, at byte 4,224,000,000; 28799 s lies beyond it.
    for (uint64_t second : {0ull, 22000ull, 28799ull}) {
        const std::string stamp = ElementWaveBytes(uint32_t(el), second * kSecond, second * kSecond + 8);
        ASSERT_EQ(stamp.size(), 8u);
        EXPECT_EQ(StampAt(reinterpret_cast<const uint8_t*>(stamp.data())), second);
    }

    // Playback from the frame of 7 h 46 min plays in stretches.
    SetPlayWindowBytes(100 * kSecond + 4);
    // The recording has one frame per second, so the frame index is also the second expected in
    // the stamp.
    glNowIndex = 28000;
    MainWnd_CommandButton5_Click();
    ASSERT_EQ(glPlaySoundOn, 1) << BoxLog();
    EXPECT_EQ(glPlayStartByte, 28000 * kSecond);
    EXPECT_EQ(glPlayWaveHdr.bufferLength, 100 * kSecond + 4);
    EXPECT_EQ(StampAt(glPlayWaveBuf), 28000u);
    EXPECT_EQ(StampAt(glPlayWaveBuf + 99 * kSecond), 28099u);
    ASSERT_TRUE(WaveOutNextWindow());
    // The first window was 100 seconds and 4 bytes long, so the next starts 4 bytes into second
    // 28100 and meets the stamp of 28101 at kSecond - 4.
    EXPECT_EQ(glPlayStartByte, 28100 * kSecond + 4);
    EXPECT_EQ(StampAt(glPlayWaveBuf + kSecond - 4), 28101u);
    PlayStop();
    SetPlayWindowBytes(0);
}

TEST_F(LongSound, ACutLateInAnEightHourRecordingKeepsItsSamples) {
    const int32_t el = LoadLong();
    ASSERT_GE(el, 0) << BoxLog();
    // The later segment comes first, so the merge must go back from beyond the 32-bit limit to
    // below it.
    SetPlayListTables({{uint32_t(el), 28790, 5}, {uint32_t(el), 21000, 3}});
    ASSERT_EQ(AviSoundMerge(), MergeResult::Merged) << BoxLog();
    EXPECT_EQ(ToolComplaints(glLastSaveOutput), "");
    const std::string sound = DecodedSound(glLastSaveOutput);
    ASSERT_EQ(sound.size(), 8 * kSecond);
    const uint64_t want[] = {28790, 28791, 28792, 28793, 28794, 21000, 21001, 21002};
    for (size_t s = 0; s < 8; ++s)
        EXPECT_EQ(StampAt(reinterpret_cast<const uint8_t*>(sound.data()) + s * kSecond), want[s]) << s;
}

TEST_F(LongSound, AWavePastThirtyTwoBitSizesIsWrittenAsRf64) {
    const std::string clip = MakeAvi("rf64.avi", "-f lavfi -i testsrc=size=64x48:rate=30:duration=1 -f lavfi -i "
                                                 "anoisesrc=r=22050:a=0.5:seed=5:d=1 -c:v mjpeg -ac 2 -c:a pcm_s16le");
    const int32_t el = Load(clip, "a.avi");
    ASSERT_GE(el, 0) << BoxLog();
    // With the limit at 1000 bytes, one second of sound already counts as too large, and no huge
    // file is needed.
    SetWaveDataLimit(1000);
    const int rc = AviSeparateToVideoAndWave(uint32_t(el), 1);
    // Put back before the assertion, which would leave the test on failure.
    SetWaveDataLimit(0);
    ASSERT_EQ(rc, 1) << BoxLog();
    const std::string wav = dest + "/aEAudio.wav";
    const std::string b = ReadBytes(wav);
    // The 80 bytes are 12 for the RF64 header, 36 for ds64, 24 for fmt and 8 for the data chunk's
    // header.
    ASSERT_EQ(b.size(), 80 + LoadWaveSize[el]);
    EXPECT_EQ(b.substr(0, 4), "RF64");
    EXPECT_EQ(b.substr(12, 4), "ds64");
    EXPECT_EQ(ToolComplaints(wav), "");
    EXPECT_TRUE(DecodedSound(wav) == ElementWaveBytes(uint32_t(el)));
}

} // namespace
