// Idle stretches of one element, from small AVIs whose chunks are written
// as given (sizes, key marks, bytes) and a sound given by level per frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "export/export.h"
#include "idle/idle.h"
#include "media/audio.h"
#include "platform/avi.h"
#include "support/case_name.h"

namespace {

constexpr int32_t kFps = 10;            // 5 s = 50 frames, 0.5 s = 5 frames
constexpr uint32_t kRate = 8000;        // 800 sound samples a frame
// 32768 * 10^(-200 / 20) is far below one step, so the samples round to 0.
constexpr double kSilence = -200;

// The chunk's bytes are all `fill`, so two chunks of equal size and fill are identical and a
// different fill makes them differ.
struct Chunk {
    uint32_t size;
    bool key;
    uint8_t fill;
};

// Built by chained calls that append to the end, so a chain reads as a timeline: a chunk's
// position is its frame number. Picture and sound grow separately and may differ in length.
struct Recording {
    std::vector<Chunk> chunks;
    std::vector<double> dbfs;  // square-wave level of each frame's sound; empty = no sound

    Recording& Key(uint32_t size, uint8_t fill = 1) { return Add({size, true, fill}, 1); }
    Recording& Delta(uint32_t size, uint32_t n = 1) { return Add({size, false, 0}, n); }
    Recording& Zero(uint32_t n) { return Add({0, false, 0}, n); }
    // n key chunks of one size, each with bytes of its own.
    Recording& OtherKeys(uint32_t size, uint32_t n) {
        // The fill is one byte wide, so n must stay below 256 for the keys to differ; the suite
        // uses 80.
        for (uint32_t i = 0; i < n; ++i) Key(size, uint8_t(i + 1));
        return *this;
    }
    Recording& Sound(double level, uint32_t frames) {
        dbfs.insert(dbfs.end(), frames, level);
        return *this;
    }
    Recording& Add(Chunk c, uint32_t n) {
        chunks.insert(chunks.end(), n, c);
        return *this;
    }
};

// The stretches are listed in frame order as first frame and count, after the frames kept at both
// ends are taken off.
struct Case {
    const char* name;
    Recording recording;
    std::vector<std::pair<uint32_t, uint32_t>> stretches;  // first, count
};

// Returns the path, or "" when the file cannot be created, which SetUp turns into a test failure.
std::string WriteAvi(const std::string& path, const std::vector<Chunk>& chunks) {
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_WRITE_CREATE) != AVIERR_OK) return "";
    AviStreamInfo info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = FourCC('Z', 'M', 'B', 'V');
    info.scale = 1;
    info.rate = kFps;
    info.frame = {0, 0, 64, 48};
    AviStream* video = nullptr;
    AVIFileCreateStream(file, &video, &info);
    // A 40-byte BITMAPINFOHEADER, filled byte by byte: its own size, width 64, height 48, one
    // plane, 32 bits, then the codec's code. The values are below 256, so setting the low byte of
    // the little-endian fields is enough.
    std::vector<uint8_t> format(40, 0);
    format[0] = 40;
    format[4] = 64;
    format[8] = 48;
    format[12] = 1;
    format[14] = 32;
    std::memcpy(&format[16], "ZMBV", 4);
    AVIStreamSetFormat(video, 0, format.data(), int32_t(format.size()));
    for (size_t i = 0; i < chunks.size(); ++i) {
        std::vector<uint8_t> bytes(chunks[i].size, chunks[i].fill);
        // Empty chunks are written as well, so chunk i stays frame i. The payload is one repeated
        // byte and not a real picture; the cases vary its size, bytes and key mark.
        AVIStreamWrite(video, int32_t(i), 1, bytes.data(), int32_t(bytes.size()), chunks[i].key ? AVIIF_KEYFRAME : 0,
                       nullptr, nullptr);
    }
    AVIStreamRelease(video);
    AVIFileRelease(file);
    return path;
}

// A square wave has equal peak and RMS, so its level is the same by either measure. -20 dBFS gives
// samples of 3277 either side of zero; at 0 dBFS the cap of 32767 keeps the value inside int16_t.
std::vector<int16_t> SquareWave(const std::vector<double>& dbfs) {
    std::vector<int16_t> pcm;
    for (double level : dbfs) {
        const double a = std::min(32767.0, 32768.0 * std::pow(10.0, level / 20.0));
        for (uint32_t s = 0; s < kRate / kFps; ++s) pcm.push_back(int16_t(std::lround(s % 2 ? a : -a)));
    }
    return pcm;
}

// Fills element slot 0 by hand in the global tables the detector reads, in place of a full load by
// the program. An ASSERT that fails in SetUp leaves later handles null, which TearDown allows for.
class Detection : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time from sharing a file.
        path = std::filesystem::temp_directory_path().string() + "/zk-idle-" + std::to_string(getpid()) + ".avi";
        ASSERT_FALSE(WriteAvi(path, GetParam().recording.chunks).empty());
        ASSERT_EQ(AVIFileOpen(&LoadpAviFile[0], path, OF_READ_SHARE_DENY_WRITE), AVIERR_OK);
        ASSERT_EQ(AVIFileGetStream(LoadpAviFile[0], &LoadpAviVideo[0], streamtypeVIDEO, 0), AVIERR_OK);
        AVIStreamInfo(LoadpAviVideo[0], &LoadStreamInfo[0]);
        LoadFps[0] = kFps;
        LoadFrSuu[0] = uint32_t(AVIStreamLength(LoadpAviVideo[0]));
        // The element's sound is read where it lies, as the loader leaves it.
        const std::vector<int16_t> pcm = SquareWave(GetParam().recording.dbfs);
        // Without sound the element keeps the wave size of 0 that TearDown leaves.
        if (pcm.empty()) return;
        ASSERT_TRUE(WaveFileWrite(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2, path + ".wav", 1, kRate));
        // The stream stays open for the whole test because the element's sound is read from it in
        // place.
        ASSERT_EQ(AVIStreamOpenFromFile(&sound, path + ".wav", streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE), AVIERR_OK);
        ASSERT_EQ(GetAudioData(0, sound, LoadWaveFmt[0], LoadWaveSize[0]), 1);
    }
    void TearDown() override {
        // The wave goes before the stream it reads from, and the video stream before its file.
        ReleaseWave(0);
        LoadWaveSize[0] = 0;
        if (sound) AVIStreamRelease(sound);
        if (LoadpAviVideo[0]) AVIStreamRelease(LoadpAviVideo[0]);
        if (LoadpAviFile[0]) AVIFileRelease(LoadpAviFile[0]);
        // The tables outlive the test, so a stale pointer here would be released a second time by
        // the next TearDown if its SetUp failed early.
        LoadpAviVideo[0] = nullptr;
        LoadpAviFile[0] = nullptr;
        std::filesystem::remove(path);
        // A case without sound has no WAV; removing a file that is absent is not an error.
        std::filesystem::remove(path + ".wav");
    }
    std::string path;
    AviStream* sound = nullptr;
};

// Turns the ranges into plain pairs, which gtest can compare and print, using the default
// settings.
std::vector<std::pair<uint32_t, uint32_t>> Found() {
    std::vector<std::pair<uint32_t, uint32_t>> found;
    for (const IdleRange& r : IdleElementStretches(0, IdleSettings{})) found.emplace_back(r.first, r.count);
    return found;
}

} // namespace

// Frame 0 has nothing before it, so the first run starts at frame 1. In the first case below,
// frames 1 to 59 are empty chunks: the run [1, 60) becomes [6, 55), or {6, 49}, and the 20 empty
// chunks after the second key are too few. The minimum of 50 frames applies to the run before its
// ends are cut, which is why a run of exactly 50 yields a stretch of 40.
TEST_P(Detection, FindsTheStretchesBuiltIn) { EXPECT_EQ(Found(), GetParam().stretches); }

// Runs of unchanged frames [a, b) keep 5 frames at each end: [a + 5, b - 5).
INSTANTIATE_TEST_SUITE_P(
    Chunks, Detection,
    ::testing::Values(
        Case{"zero-length chunks of a recorder that drops repeats", Recording().Key(1000).Zero(59).Key(1200).Zero(20),
             {{6, 49}}},
        Case{"tiny deltas at the still cost, one at the cost plus 20 bytes",
             Recording().Key(2000).Delta(30, 29).Delta(50).Delta(30, 40).Delta(400).Delta(30, 40).Delta(400).Delta(30, 60),
             {{6, 60}, {118, 50}}},
        Case{"a delta 21 bytes over the still cost is a change",
             Recording().Key(2000).Delta(30, 40).Delta(51).Delta(30, 40), {}},
        Case{"identical key chunks of an all-key codec", Recording().Key(800, 7).Add({800, true, 7}, 59).Key(800, 8),
             {{6, 49}}},
        Case{"key chunks of the same size with other bytes", Recording().OtherKeys(800, 80), {}},
        Case{"a lossless codec's key that differs from the still picture's key",
             Recording().Key(900, 1).Delta(24, 30).Key(900, 1).Delta(24, 30).Key(900, 2).Delta(24, 60),
             {{6, 51}, {68, 50}}},
        Case{"a lossy codec's key of the still picture, refined by the next deltas",
             Recording().Key(5000).Delta(26, 40).Key(5020).Delta(60, 3).Delta(26, 40), {{6, 74}}},
        Case{"a lossy codec's smaller key between still frames", Recording().Key(5000).Delta(26, 40).Key(2500).Delta(26, 60),
             {{6, 91}}},
        Case{"a lossy codec's larger key is a change", Recording().Key(5000).Delta(26, 40).Key(5200).Delta(26, 60),
             {{47, 50}}},
        Case{"a lossy codec's key right after a change", Recording().Key(5000).Delta(26, 40).Delta(900).Key(5000).Delta(26, 60),
             {{48, 50}}},
        Case{"a delta codec that drops repeats: a key between empty chunks",
             Recording().Key(3000).Zero(5).Delta(900).Zero(40).Key(2900).Zero(40), {{12, 71}}},
        Case{"an all-key codec that drops repeats: another key between empty chunks is a change",
             Recording().Key(3000).Zero(40).Key(2900).Zero(60), {{47, 50}}},
        Case{"a still run of 49 frames is shorter than the minimum", Recording().Key(2000).Delta(26, 49).Delta(900), {}},
        Case{"a still run of 50 frames is long enough", Recording().Key(2000).Delta(26, 50).Delta(900), {{6, 40}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return TestNameOf(info.param.name); });

// Here the picture is still from frame 1 on, so the sound decides. In the first case frames 40 to
// 44 are loud: the run [1, 40) has 39 frames and is dropped, while [45, 100) gives {50, 45}. In
// the last case loud frame 70 leaves [1, 70) and [71, 160), both long enough. Frames past the end
// of the sound count as silent, so a sound of 30 frames still allows a stretch up to frame 94.
INSTANTIATE_TEST_SUITE_P(
    Sound, Detection,
    ::testing::Values(
        Case{"speech in the middle of a still screen",
             Recording().Key(2000).Delta(26, 99).Sound(kSilence, 40).Sound(-20, 5).Sound(kSilence, 55), {{50, 45}}},
        Case{"quiet noise at -60 dBFS", Recording().Key(2000).Delta(26, 99).Sound(-60, 100), {{6, 89}}},
        Case{"a level just above -50 dBFS", Recording().Key(2000).Delta(26, 99).Sound(-49.9, 100), {}},
        Case{"sound that ends before the picture", Recording().Key(2000).Delta(26, 99).Sound(-20, 1).Sound(kSilence, 29),
             {{6, 89}}},
        Case{"one loud frame splits a long still run into two",
             Recording().Key(2000).Delta(26, 159).Sound(kSilence, 70).Sound(-30, 1).Sound(kSilence, 89),
             {{6, 59}, {76, 79}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return TestNameOf(info.param.name); });
