// Sound assembly and merge: the output's sound is exactly the segments'
// sound, at the samples where their frames start.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "export/export.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "project/project.h"
#include "sound_fixture.h"

namespace {

// ffmpeg arguments of an MJPEG clip; `audioIn` and `audioOut` add a sound input and its encoding.
std::string ClipArgs(const std::string& rate, int frames, const std::string& audioIn = "",
                     const std::string& audioOut = "") {
    std::string in = "-f lavfi -i testsrc=size=64x48:rate=" + rate;
    if (!audioIn.empty()) in += " -f lavfi -i " + audioIn;
    return in + " -frames:v " + std::to_string(frames) + " -c:v mjpeg " + audioOut;
}

// 300 frames at 29.97 fps with 11 s of stereo noise: every sample differs from its neighbours.
std::string NoisyClip() {
    return MakeAvi("a.avi", "-f lavfi -i testsrc=size=64x48:rate=30000/1001:duration=10.01 -f lavfi -i "
                            "anoisesrc=r=44100:a=0.5:seed=7:d=11 -c:v mjpeg -ac 2 -c:a pcm_s16le");
}

std::string SilentClip() { return MakeAvi("silent.avi", ClipArgs("30", 30)); }

std::string Zeros(uint64_t samples, uint32_t block) { return std::string(size_t(samples * block), '\0'); }

double Rms16(const std::string& pcm) {
    double sum = 0;
    const size_t n = pcm.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const double v = int16_t(Le16At(pcm, 2 * i));
        sum += v * v;
    }
    return n ? std::sqrt(sum / double(n)) : 0;
}

class Merge : public SoundTest {
protected:
    std::string Output() const { return dest + "/aE.avi"; }
    // Merges and checks what every merged output must be; the decoded sound.
    std::string MergedSound() {
        EXPECT_EQ(AviSoundMerge(), MergeResult::Merged) << BoxLog();
        EXPECT_EQ(glLastSaveOutput, Output());
        EXPECT_EQ(ToolComplaints(Output()), "");
        return DecodedSound(Output());
    }
    int32_t a = -1;
    void LoadNoisy() {
        a = Load(NoisyClip(), "a.avi");
        ASSERT_GE(a, 0) << BoxLog();
        ASSERT_EQ(LoadWaveFmt[a].samplesPerSec, 44100u);
        ASSERT_EQ(LoadWaveFmt[a].channels, 2);
        ASSERT_TRUE(MakeNewAvi(uint32_t(a)));
    }
};

TEST_F(Merge, SegmentsOfOneElementTakeExactlyTheirSamples) {
    LoadNoisy();
    const uint32_t el = uint32_t(a);
    // 151 and 174 start between samples at 29.97 fps: their sample is rounded.
    SetPlayListTables({{el, 0, 100}, {el, 200, 100}, {el, 151, 23}});
    std::string sound = MergedSound();
    std::string expected = ElementSound(el, 0, 100) + ElementSound(el, 200, 300) + ElementSound(el, 151, 174);
    ASSERT_EQ(sound.size(), expected.size());
    EXPECT_TRUE(sound == expected);
    EXPECT_EQ(StreamEntry(Output(), "a", "sample_rate"), "44100");
    EXPECT_EQ(StreamEntry(Output(), "v", "nb_frames"), "223"); // the play list's frames
}

TEST_F(Merge, AnElementWithoutSoundGivesSilenceOfItsExactLength) {
    LoadNoisy();
    const int32_t s = Load(SilentClip(), "silent.avi");
    ASSERT_GE(s, 0) << BoxLog();
    ASSERT_EQ(LoadWaveSize[s], 0u);
    SetPlayListTables({{uint32_t(a), 0, 30}, {uint32_t(s), 0, 30}, {uint32_t(a), 30, 30}});
    std::string expected = ElementSound(uint32_t(a), 0, 30) + Zeros(44100, 4) + ElementSound(uint32_t(a), 30, 60);
    std::string sound = MergedSound();
    ASSERT_EQ(sound.size(), expected.size());
    EXPECT_TRUE(sound == expected);
}

TEST_F(Merge, SoundEndingBeforeItsSegmentIsFilledWithSilence) {
    // 30 frames of video, 0.5 s of sound.
    std::string path =
        MakeAvi("short.avi", ClipArgs("30", 30, "anoisesrc=r=44100:a=0.5:seed=3:d=0.5", "-ac 2 -c:a pcm_s16le"));
    const int32_t el = Load(path, "a.avi");
    ASSERT_GE(el, 0) << BoxLog();
    ASSERT_TRUE(MakeNewAvi(uint32_t(el)));
    ASSERT_EQ(LoadWaveSize[el], 22050u * 4);
    SetPlayListTables({{uint32_t(el), 0, 30}});
    std::string expected = ElementSound(uint32_t(el), 0, 15) + Zeros(22050, 4);
    EXPECT_TRUE(MergedSound() == expected);
}

TEST_F(Merge, APieceTakesTheSoundOfTheFramesItShows) {
    LoadNoisy();
    const int32_t piece = Load(SilentClip(), "Short0.avi");
    ASSERT_GE(piece, 0) << BoxLog();
    glPieceMotoEl[piece] = a;
    glPieceMotoFr[piece] = 150;
    SetPlayListTables({{uint32_t(piece), 0, 30}, {uint32_t(a), 180, 120}});
    std::string expected = ElementSound(uint32_t(a), 150, 300);
    std::string sound = MergedSound();
    ASSERT_EQ(sound.size(), expected.size());
    EXPECT_TRUE(sound == expected);
}

struct OtherFormat {
    const char* name;
    const char* audioIn, *audioOut; // the second element's sound
};

// The output keeps the first sound's format; others are converted to it
// with the length their frames take at that rate.
TEST_F(Merge, OtherSoundFormatsAreConvertedToTheFirstOnes) {
    const OtherFormat cases[] = {
        {"m48.avi", "sine=f=440:r=48000", "-t 2 -ac 1 -c:a pcm_s16le"},
        {"u8.avi", "sine=f=440:r=11025", "-t 2 -ac 1 -c:a pcm_u8"},
    };
    LoadNoisy();
    for (const OtherFormat& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t b = Load(MakeAvi(c.name, ClipArgs("30", 60, c.audioIn, c.audioOut)), c.name);
        ASSERT_GE(b, 0) << BoxLog();
        SetPlayListTables({{uint32_t(a), 0, 60}, {uint32_t(b), 0, 60}, {uint32_t(a), 60, 30}});
        std::string sound = MergedSound();
        const std::string head = ElementSound(uint32_t(a), 0, 60);
        const std::string tail = ElementSound(uint32_t(a), 60, 90);
        ASSERT_EQ(sound.size(), head.size() + 88200 * 4 + tail.size());
        EXPECT_TRUE(sound.substr(0, head.size()) == head);
        EXPECT_TRUE(sound.substr(sound.size() - tail.size()) == tail);
        // A sine at half scale (0.125 by default): its RMS is about 0.088 of full scale on both channels.
        const double rms = Rms16(sound.substr(head.size() + 4 * 4410, 4 * 44100));
        EXPECT_NEAR(rms, 32768 * 0.125 / std::sqrt(2.0), 300);
        std::filesystem::remove(Output());
        glLastSaveOutput.clear();
    }
}

// The lossless writer's file, with its key-frame chunk right after 'movi'.
TEST_F(Merge, WithoutAnySoundNewAviIsTheOutput) {
    const int32_t s = Load(SilentClip(), "a.avi");
    ASSERT_GE(s, 0) << BoxLog();
    SetPlayListTables({{uint32_t(s), 10, 20}});
    ChooseHozonMotoEl();
    ASSERT_TRUE(AviTemplateStep()) << BoxLog();
    EXPECT_EQ(AviSoundMerge(), MergeResult::VideoOnly) << BoxLog();
    EXPECT_FALSE(FileExists(kNewAviFile));
    EXPECT_FALSE(FileExists(kNewWavFile));
    EXPECT_EQ(glLastSaveOutput, Output());
    EXPECT_EQ(ToolComplaints(Output()), "");
    EXPECT_EQ(StreamEntry(Output(), "v", "nb_frames"), "20");
    EXPECT_EQ(StreamEntry(Output(), "a", "sample_rate"), "");
    const std::string out = ReadBytes(Output());
    ASSERT_GT(out.size(), size_t(glMoviPos) + 8);
    EXPECT_EQ(out.substr(size_t(glMoviPos), 8), "movi00db");
}

std::string FrameBytes(AviStream* s, int32_t pos) {
    int32_t n = 0;
    if (AVIStreamRead(s, pos, 1, nullptr, 0, &n, nullptr) != AVIERR_OK) return "unreadable";
    std::string b(size_t(n), '\0');
    if (n > 0 && AVIStreamRead(s, pos, 1, b.data(), n, &n, nullptr) != AVIERR_OK) return "unreadable";
    return b;
}

bool IsKey(AviStream* s, int32_t pos) { return AVIStreamFindSample(s, pos, FIND_KEY) == pos; }

// A clip with a key frame every `gop` frames.
std::string GopClip(const char* name, int gop) {
    return MakeAvi(name, "-f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i sine=f=440:r=44100 -frames:v 60 "
                         "-c:v mpeg4 -g " + std::to_string(gop) + " -ac 2 -c:a pcm_s16le");
}

// One pass: the output's frames are the segments' own chunks with their own
// key-frame marks, and no "new.avi" is written on the way.
TEST_F(Merge, TheOutputCopiesThePlayListsFramesWithoutNewAvi) {
    const int32_t b = Load(GopClip("gop10.avi", 10), "a.avi");
    const int32_t c = Load(GopClip("gop7.avi", 7), "c.avi");
    ASSERT_GE(b, 0) << BoxLog();
    ASSERT_GE(c, 0) << BoxLog();
    const std::vector<Segment> segments = {{uint32_t(b), 20, 25}, {uint32_t(c), 7, 14}, {uint32_t(b), 0, 10}};
    SetPlayListTables(segments);
    ChooseHozonMotoEl();
    MergedSound();
    EXPECT_FALSE(FileExists(kNewAviFile));
    AviStream* out = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&out, Output(), streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), AVIERR_OK);
    ASSERT_EQ(AVIStreamLength(out), 49);
    int32_t i = 0, keys = 0;
    for (const Segment& seg : segments)
        for (uint32_t j = 0; j < seg.count; ++j, ++i) {
            AviStream* src = LoadpAviVideo[seg.el];
            const int32_t at = int32_t(seg.start + j);
            ASSERT_TRUE(FrameBytes(out, i) == FrameBytes(src, at)) << "frame " << i;
            ASSERT_EQ(IsKey(out, i), IsKey(src, at)) << "frame " << i;
            keys += IsKey(out, i);
        }
    EXPECT_GE(keys, 3 + 2 + 1);
    EXPECT_LT(keys, 49);
    AVIStreamRelease(out);
}

TEST_F(Merge, AFullDiskIsReportedAndLeavesNoOutput) {
    LoadNoisy();
    const uint32_t el = uint32_t(a);
    const int32_t s = Load(SilentClip(), "silent.avi");
    ASSERT_GE(s, 0) << BoxLog();
    const int64_t wavBytes = 44 + int64_t(ElementSound(el, 0, 300).size());
    // Sound read where it lies goes straight into the output; silence for
    // the silent element needs "new.wav" first.
    const std::vector<Segment> inPlace = {{el, 0, 300}}, withSilence = {{el, 0, 300}, {uint32_t(s), 0, 30}};
    struct Case {
        std::vector<Segment> segments;
        int64_t budget;
        int64_t freeBytes;
        std::string caption;
    };
    for (const Case& c : {Case{withSilence, 1000, -1, "new.wav"}, Case{inPlace, 1000, -1, ""},
                          Case{inPlace, wavBytes + 20000, -1, ""}, Case{inPlace, -1, wavBytes, "AviHozon"}}) {
        SCOPED_TRACE(c.budget);
        SCOPED_TRACE(c.caption);
        SetPlayListTables(c.segments);
        ClearShownMessageBoxes();
        glLastSaveOutput.clear();
        SetWriteBudget(c.budget);
        SetFolderFreeBytes(c.freeBytes);
        EXPECT_EQ(AviSoundMerge(), MergeResult::Failed);
        SetWriteBudget(-1);
        SetFolderFreeBytes(-1);
        EXPECT_FALSE(std::filesystem::exists(kNewWavFile));
        ASSERT_EQ(ShownMessageBoxes().size(), 1u) << BoxLog();
        EXPECT_EQ(ShownMessageBoxes()[0].caption, c.caption);
        EXPECT_EQ(glLastSaveOutcome, SaveOutcome::Failed);
        EXPECT_TRUE(DestFiles().empty());
        EXPECT_EQ(glLastSaveOutput, "");
    }
}

// "new.wav" (written when a sound must be converted) will not open: one box
// that names it, and the play list's video saved alone.
TEST_F(Merge, SoundThatWillNotOpenIsReportedOnceAndTheVideoSavedAlone) {
    LoadNoisy();
    const int32_t b = Load(MakeAvi("u8.avi", ClipArgs("30", 60, "sine=f=440:r=11025", "-t 2 -ac 1 -c:a pcm_u8")), "u8.avi");
    ASSERT_GE(b, 0) << BoxLog();
    SetPlayListTables({{uint32_t(a), 0, 15}, {uint32_t(b), 0, 15}});
    ChooseHozonMotoEl();
    ASSERT_TRUE(AviTemplateStep()) << BoxLog();
    ClearShownMessageBoxes();
    AviFailStreamOpenOf(kNewWavFile);
    const MergeResult result = AviSoundMerge();
    AviFailStreamOpenOf("");
    EXPECT_EQ(result, MergeResult::VideoOnly);
    ASSERT_EQ(ShownMessageBoxes().size(), 1u) << BoxLog();
    EXPECT_EQ(ShownMessageBoxes()[0].caption, "AVIStreamOpenFromFile WAV 失敗");
    EXPECT_NE(ShownMessageBoxes()[0].text.find("new.wav"), std::string::npos);
    EXPECT_EQ(StreamEntry(Output(), "v", "nb_frames"), "30");
    EXPECT_EQ(StreamEntry(Output(), "a", "sample_rate"), "");
}

} // namespace
