// The WAV writer's worked examples and the frame-to-sample positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export.h"
#include "media/audio.h"
#include "project/project.h"
#include "sound_fixture.h"
#include "support/workdir.h"

namespace {

// The working folder becomes the current directory, so "s.wav" and work + "/s.wav" name the same
// file.
class WaveFile : public ::testing::Test {
protected:
    void SetUp() override { work = MakeWorkDir("zk-wave"); }
    void TearDown() override { RemoveWorkDir(work); }
    std::string work;
};

// The call passes channels and rate but no depth, and the header must come out as 16-bit.
TEST_F(WaveFile, ThousandBytesOfStereoMakeTheDocumentedHeader) {
    std::vector<uint8_t> sound(1000);
    // Neighbouring bytes differ, and the pattern repeats after 256 bytes, so a lost or shifted
    // byte breaks the comparison below.
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = uint8_t(i * 7);
    ASSERT_TRUE(WaveFileWrite(sound.data(), 1000, "s.wav", 2, 44100));
    std::string b = ReadBytes("s.wav");
    ASSERT_EQ(b.size(), 1044u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8-byte start: 1044 - 8 = 1036.
    EXPECT_EQ(Le32At(b, 4), 1036u);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le16At(b, 20), 1);
    EXPECT_EQ(Le16At(b, 22), 2);
    EXPECT_EQ(Le32At(b, 24), 44100u);
    // Bytes per second are rate times block: 44100 * (2 channels * 2 bytes) = 176400.
    EXPECT_EQ(Le32At(b, 28), 176400u);
    EXPECT_EQ(Le16At(b, 32), 4);
    EXPECT_EQ(Le16At(b, 34), 16);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(Le32At(b, 40), 1000u);
    EXPECT_EQ(b.substr(44), std::string(sound.begin(), sound.end()));
    EXPECT_EQ(ToolComplaints(work + "/s.wav"), "");
}

// RIFF pads an odd chunk; the RIFF size counts the pad, the data size does not.
TEST_F(WaveFile, OddCountGetsOnePadByteAndKeepsItsDataSize) {
    // The filler is not zero, so the zero pad byte at the end can be told from sound.
    std::vector<uint8_t> sound(1001, 0x11);
    ASSERT_TRUE(WaveFileWrite(sound.data(), 1001, "odd.wav", 1, 22050));
    std::string b = ReadBytes("odd.wav");
    ASSERT_EQ(b.size(), 44u + 1001u + 1u);
    EXPECT_EQ(Le32At(b, 4), 1001u + 36u + 1u);
    EXPECT_EQ(Le32At(b, 40), 1001u);
    EXPECT_EQ(b.back(), '\0');
    // ffprobe reads it; a decoder rightly stops at the half sample.
    EXPECT_EQ(StreamEntry(work + "/odd.wav", "a", "sample_rate"), "22050");
}

struct FrameCase {
    // A frame lasts scale / rate seconds, so 1001 / 30000 is 29.97 fps.
    uint32_t scale, rate, sampleRate;
    uint64_t frame;
    int64_t sample;
};

// The expected sample is frame * scale * sampleRate / rate, with halves rounded up. In the case
// marked as past 64 bits, the product is 4e9 * 1e6 * 48000 = 1.92e20, above the 1.8e19 an unsigned
// 64-bit integer holds, though the result of 6.4e12 fits easily.
TEST(FrameToSampleTest, RoundsTheExactTimeOfTheFrame) {
    const FrameCase cases[] = {
        {1, 30, 44100, 1, 1470},
        {1, 30, 48000, 1, 1600},
        {1, 30, 44100, 108000, 158760000},          // an hour
        {1001, 30000, 44100, 1, 1471},              // 1471.47
        {1001, 30000, 48000, 1, 1602},              // 1601.6
        {1001, 30000, 44100, 108000, 158918760},    // 3603.6 s
        {1001, 30000, 48000, 108000, 172972800},
        {1001, 30000, 44100, 50, 73574},            // 73573.5 rounds up
        {1, 60, 44100, 1, 735},
        {1, 60, 48000, 216000, 172800000},          // an hour at 60 fps
        {1, 8, 44100, 1, 5513},                     // 5512.5 rounds up
        {1000000, 30000000, 48000, 4000000000ull, 6400000000000}, // past 64 bits inside
        {1, 30, 44100, 0, 0},
    };
    for (const FrameCase& c : cases) {
        // FrameToSample takes an element index and reads the frame rate from this shared table, so
        // slot 0 is filled by hand.
        LoadStreamInfo[0].scale = c.scale;
        LoadStreamInfo[0].rate = c.rate;
        EXPECT_EQ(FrameToSample(0, c.frame, c.sampleRate), c.sample)
            << c.scale << "/" << c.rate << " frame " << c.frame << " at " << c.sampleRate;
    }
    // Later tests in the same process must not inherit the last case's rate.
    LoadStreamInfo[0] = AviStreamInfo{};
}

} // namespace
