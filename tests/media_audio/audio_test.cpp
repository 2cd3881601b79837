// An element's sound as PCM: PCM read where it lies in the file, anything
// else converted, failures shown as warnings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media/audio.h"
#include "platform/headless.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

// Gives each test a work folder, a headless platform and room for one open AVI file with its sound
// stream. A test makes a file with Make, opens it with Open, and asks GetAudioData for its sound
// under number 0, which TearDown releases.
class Audio : public ::testing::Test {
protected:
    std::string dir;
    AviFile* file = nullptr;
    AviStream* sound = nullptr;

    void SetUp() override {
        dir = MakeWorkDir("zk-audio");
        ASSERT_FALSE(dir.empty());
        // The PCM test checks that no text file appears in this folder. Making it first means that
        // a missing file is not just due to a missing folder.
        fs::create_directory("ファイルマップフォルダ");
        PlatformOptions o;
        o.backend = Backend::Headless;
        PlatformInit(o);
        ProjectReset();
    }
    void TearDown() override {
        // Both pointers stay null when a test stops before opening them. The sound goes before its
        // file, and both before the platform shuts down.
        if (sound) AVIStreamRelease(sound);
        if (file) AVIFileRelease(file);
        ReleaseWave(0);
        PlatformShutdown();
        RemoveWorkDir(dir);
    }
    // One second of 22050 Hz mono sound beside a tiny video.
    std::string Make(const std::string& codec) {
        std::string path = dir + "/" + codec + ".avi";
        std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                          "sine=frequency=440:sample_rate=22050 -t 1 -c:v mjpeg -c:a " + codec + " -ac 1 '" + path + "'";
        return std::system(cmd.c_str()) == 0 ? path : std::string();
    }
    // A failed ASSERT leaves just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void Open(const std::string& path) {
        ASSERT_EQ(AVIFileOpen(&file, path, OF_READ_SHARE_DENY_WRITE), 0);
        ASSERT_EQ(AVIFileGetStream(file, &sound, streamtypeAUDIO, 0), 0);
    }
};

TEST_F(Audio, PcmIsReadWhereItLiesInTheFile) {
    std::string path = Make("pcm_s16le");
    ASSERT_FALSE(path.empty());
    ASSERT_NO_FATAL_FAILURE(Open(path));
    WaveFormat fmt;
    uint64_t size = 0;
    ASSERT_EQ(GetAudioData(0, sound, fmt, size), 1);
    // One second of mono at 22050 samples of 2 bytes each gives 44100 bytes.
    EXPECT_EQ(size, 44100u);
    // Any stretch, across the file's sound chunks, reads as the stream's own bytes.
    std::vector<uint8_t> whole(size), part(30001);
    int32_t got = 0;
    ASSERT_EQ(AVIStreamRead(sound, 0, 22050, whole.data(), int32_t(size), &got, nullptr), 0);
    // The odd offset starts in the middle of a 16-bit sample, so reads are checked by bytes and
    // not by whole samples.
    ASSERT_TRUE(ReadWave(0, 7001, part.data(), part.size()));
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + 7001));
    // The read would start at 44090 and end at 44101, one byte past the sound. It has to be
    // refused, not shortened.
    EXPECT_FALSE(ReadWave(0, size - 10, part.data(), 11));
    EXPECT_EQ(fmt.formatTag, 1);
    EXPECT_EQ(fmt.channels, 1);
    EXPECT_EQ(fmt.samplesPerSec, 22050u);
    EXPECT_EQ(fmt.bitsPerSample, 16);
    EXPECT_EQ(fmt.cbSize, 0);
    EXPECT_FALSE(fs::exists("ファイルマップフォルダ/ZelkamEdit_LoadAviWaveDataP0.txt"));
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

TEST_F(Audio, CompressedSoundIsConvertedToSixteenBitPcm) {
    for (const char* codec : {"adpcm_ms", "adpcm_ima_wav", "pcm_mulaw", "pcm_alaw", "libmp3lame"}) {
        SCOPED_TRACE(codec);
        std::string path = Make(codec);
        ASSERT_FALSE(path.empty());
        ASSERT_NO_FATAL_FAILURE(Open(path));
        WaveFormat fmt;
        uint64_t size = 0;
        ASSERT_EQ(GetAudioData(0, sound, fmt, size), 1);
        EXPECT_EQ(fmt.formatTag, 1);
        EXPECT_EQ(fmt.bitsPerSample, 16);
        EXPECT_EQ(fmt.samplesPerSec, 22050u);
        EXPECT_EQ(fmt.blockAlign, 2);
        EXPECT_NEAR(double(size), 44100.0, 44100.0 * 0.1); // one second, give or take codec padding
        EXPECT_TRUE(ShownMessageBoxes().empty());
        // Each round gives back its stream, file and wave before the next codec uses the same
        // members. The nulls keep TearDown from releasing the pointers a second time.
        AVIStreamRelease(sound);
        AVIFileRelease(file);
        sound = nullptr;
        file = nullptr;
        ReleaseWave(0);
    }
}

TEST_F(Audio, AFormatWithoutConverterIsWarnedAbout) {
    std::string path = Make("adpcm_ms");
    ASSERT_FALSE(path.empty());
    {
        // Give the sound stream a format tag nobody decodes.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), {});
        // Searching for "strf" from the "auds" mark onwards skips the video stream's format chunk,
        // which comes earlier. If "auds" is missing, the second search fails too and the assertion
        // catches it.
        size_t auds = bytes.find("auds");
        size_t strf = bytes.find("strf", auds);
        ASSERT_NE(strf, std::string::npos);
        // Eight bytes skip the chunk's name and its size field, which leads to the format tag at
        // the start of the sound format. The two bytes written are 0x1234 in little-endian order.
        // The enclosing block closes the file before it is opened as an AVI.
        f.seekp(static_cast<std::streamoff>(strf + 8));
        f.write("\x34\x12", 2);
    }
    ASSERT_NO_FATAL_FAILURE(Open(path));
    WaveFormat fmt;
    uint64_t size = 0;
    EXPECT_EQ(GetAudioData(0, sound, fmt, size), 0);
    ASSERT_EQ(ShownMessageBoxes().size(), 2u);
    EXPECT_EQ(ShownMessageBoxes()[0].text, "変換ストリームのオープンに失敗しました。");
    EXPECT_EQ(ShownMessageBoxes()[1].text, "DecodeToWave 失敗");
    EXPECT_EQ(ShownMessageBoxes()[1].caption, "");
    EXPECT_TRUE(ShownMessageBoxes()[1].flags & MB_ICONWARNING);
}
