// Mute and split of one whole file: the video stream alone, and the sound as
// a WAV file in the element's own format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/export.h"
#include "platform/headless.h"
#include "project/project.h"
#include "sound_fixture.h"
#include "support/element_wave.h"

namespace {

std::string ClipWithSound() {
    return MakeAvi("sep.avi", "-f lavfi -i testsrc=size=64x48:rate=30:duration=1 -f lavfi -i "
                              "anoisesrc=r=22050:a=0.5:seed=5:d=1 -c:v mjpeg -ac 2 -c:a pcm_s16le");
}

std::string ClipWithoutSound() { return MakeAvi("mute.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -frames:v 30 -c:v mjpeg"); }

class Separation : public SoundTest {
protected:
    void ExpectVideoOnly(const std::string& path) {
        EXPECT_EQ(ToolComplaints(path), "");
        EXPECT_EQ(StreamEntry(path, "v", "nb_frames"), "30");
        EXPECT_EQ(StreamEntry(path, "a", "codec_name"), "");
    }
    // The WAV holds the element's sound in its own rate, channels and depth.
    void ExpectElementWave(const std::string& path, uint32_t el) {
        const std::string b = ReadBytes(path);
        ASSERT_GE(b.size(), 44u);
        EXPECT_EQ(Le16At(b, 22), LoadWaveFmt[el].channels);
        EXPECT_EQ(Le32At(b, 24), LoadWaveFmt[el].samplesPerSec);
        EXPECT_EQ(Le16At(b, 34), LoadWaveFmt[el].bitsPerSample);
        EXPECT_EQ(Le32At(b, 40), LoadWaveSize[el]);
        EXPECT_TRUE(b.substr(44, LoadWaveSize[el]) == ElementWaveBytes(el));
        EXPECT_EQ(ToolComplaints(path), "");
    }
};

TEST_F(Separation, MuteWritesTheVideoAlone) {
    const int32_t el = Load(ClipWithSound(), "a.avi");
    ASSERT_GE(el, 0) << BoxLog();
    EXPECT_EQ(AviSeparateToVideoAndWave(uint32_t(el), 0), 1) << BoxLog();
    EXPECT_EQ(DestFiles(), std::vector<std::string>{"aEVideo.avi"});
    EXPECT_EQ(glLastSaveOutcome, SaveOutcome::Separated);
    EXPECT_EQ(glLastSaveOutput, dest + "/aEVideo.avi");
    ExpectVideoOnly(dest + "/aEVideo.avi");
}

TEST_F(Separation, SplitWritesTheSoundInItsOwnFormat) {
    const int32_t el = Load(ClipWithSound(), "a.avi");
    ASSERT_GE(el, 0) << BoxLog();
    ASSERT_EQ(LoadWaveFmt[el].samplesPerSec, 22050u);
    EXPECT_EQ(AviSeparateToVideoAndWave(uint32_t(el), 1), 1) << BoxLog();
    EXPECT_EQ(DestFiles(), (std::vector<std::string>{"aEAudio.wav", "aEVideo.avi"}));
    ExpectVideoOnly(dest + "/aEVideo.avi");
    ExpectElementWave(dest + "/aEAudio.wav", uint32_t(el));
}

TEST_F(Separation, EightBitSoundStaysEightBit) {
    const std::string sample = SamplePath("cinepak_pcitva15.avi");
    if (sample.empty()) GTEST_SKIP() << "samples absent";
    const int32_t el = Load(sample, "c.avi");
    ASSERT_GE(el, 0) << BoxLog();
    ASSERT_EQ(LoadWaveFmt[el].bitsPerSample, 8);
    EXPECT_EQ(AviSeparateToVideoAndWave(uint32_t(el), 1), 1) << BoxLog();
    const std::string wav = dest + "/cEAudio.wav";
    ExpectElementWave(wav, uint32_t(el));
    EXPECT_EQ(StreamEntry(wav, "a", "sample_rate"), "11025");
    EXPECT_EQ(StreamEntry(wav, "a", "codec_name"), "pcm_u8");
    EXPECT_EQ(ToolComplaints(dest + "/cEVideo.avi"), "");
}

TEST_F(Separation, AnExistingOutputMakesTheBaseGrow) {
    const int32_t el = Load(ClipWithSound(), "a.avi");
    ASSERT_GE(el, 0) << BoxLog();
    std::ofstream(dest + "/aEVideo.avi") << "earlier";
    EXPECT_EQ(AviSeparateToVideoAndWave(uint32_t(el), 1), 1) << BoxLog();
    EXPECT_EQ(DestFiles(), (std::vector<std::string>{"aEEAudio.wav", "aEEVideo.avi", "aEVideo.avi"}));
    EXPECT_EQ(ReadBytes(dest + "/aEVideo.avi"), "earlier");
}

// Chosen: the WAV the user asked for, empty, in a format players accept.
TEST_F(Separation, SplitWithoutSoundWritesAnEmptyReadableWave) {
    const int32_t el = Load(ClipWithoutSound(), "a.avi");
    ASSERT_GE(el, 0) << BoxLog();
    EXPECT_EQ(AviSeparateToVideoAndWave(uint32_t(el), 1), 1) << BoxLog();
    const std::string b = ReadBytes(dest + "/aEAudio.wav");
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(Le32At(b, 40), 0u);
    // ffprobe warns that it cannot look into no samples at all; it reads the file without an error.
    const std::string wav = "'" + dest + "/aEAudio.wav'";
    EXPECT_EQ(RunCapture("ffprobe -v error " + wav + " 2>&1 >/dev/null") +
                  RunCapture("ffmpeg -nostdin -v error -i " + wav + " -f null - 2>&1"),
              "");
    ExpectVideoOnly(dest + "/aEVideo.avi");
}

// A failed save takes back only what it wrote itself: a dangling link that
// stands at an output's name (so the name looked free) stays, and so does
// what it points to; the video this save wrote before the WAV failed goes.
TEST_F(Separation, AFailedSaveRemovesOnlyWhatItWrote) {
    const int32_t el = Load(ClipWithSound(), "a.avi");
    ASSERT_GE(el, 0) << BoxLog();
    struct Case {
        const char* link;
        int withSound;
    };
    for (const Case& c : {Case{"aEVideo.avi", 0}, Case{"aEAudio.wav", 1}}) {
        SCOPED_TRACE(c.link);
        const std::string link = dest + "/" + c.link;
        std::filesystem::create_symlink(dest + "/elsewhere", link);
        ClearShownMessageBoxes();
        EXPECT_EQ(AviSeparateToVideoAndWave(uint32_t(el), c.withSound), 0);
        EXPECT_EQ(ShownMessageBoxes().size(), 1u) << BoxLog();
        EXPECT_EQ(glLastSaveOutcome, SaveOutcome::Failed);
        EXPECT_EQ(DestFiles(), std::vector<std::string>{c.link});
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        std::filesystem::remove(link);
    }
}

TEST_F(Separation, AFullDiskIsReportedAndLeavesNoOutput) {
    const int32_t el = Load(ClipWithSound(), "a.avi");
    ASSERT_GE(el, 0) << BoxLog();
    const int64_t videoBytes = [&] {
        EXPECT_EQ(AviSeparateToVideoAndWave(uint32_t(el), 0), 1);
        int64_t n = int64_t(ReadBytes(dest + "/aEVideo.avi").size());
        std::filesystem::remove(dest + "/aEVideo.avi");
        return n;
    }();
    // The disk fills inside the video, or inside the WAV after it.
    for (int64_t budget : {int64_t(500), videoBytes + 1000}) {
        SCOPED_TRACE(budget);
        ClearShownMessageBoxes();
        SetWriteBudget(budget);
        EXPECT_EQ(AviSeparateToVideoAndWave(uint32_t(el), 1), 0);
        SetWriteBudget(-1);
        EXPECT_EQ(ShownMessageBoxes().size(), 1u) << BoxLog();
        EXPECT_EQ(glLastSaveOutcome, SaveOutcome::Failed);
        EXPECT_TRUE(DestFiles().empty());
    }
}

} // namespace
