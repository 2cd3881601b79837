// Wave output through SDL's disk driver: what reaches the device is what was
// written, and the position never runs ahead of what the device has had.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/workdir.h"
#include "wave_fixture.h"

namespace {

struct DiskCase {
    const char* name;
    WaveFormat format;
};

const DiskCase kDiskCases[] = {
    {"Stereo16At44100", Pcm(44100, 16, 2)},
    {"Mono16At48000", Pcm(48000, 16, 1)},
    {"Mono8At44100", Pcm(44100, 8, 1)},
    {"Stereo24At48000", Pcm(48000, 24, 2)},
};

// A file that does not exist yet, or cannot be opened, reads as empty, so asking before the device
// has written anything gives no bytes and not an error.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// What the device gets: 24-bit samples widened to 32 bits, the rest as they are.
std::vector<uint8_t> DeviceBytes(const std::vector<uint8_t>& data, uint16_t bits) {
    // The bytes are little-endian, so the zero goes in front and the sample keeps the top three
    // bytes: 01 02 03 becomes 00 01 02 03. Fewer than three bytes left at the end are dropped.
    if (bits != 24) return data;
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 3 <= data.size(); i += 3) {
        out.push_back(0);
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i) + 3);
    }
    return out;
}

class DiskSound : public WavePlatform, public ::testing::WithParamInterface<DiskCase> {
protected:
    std::string dir, file;
    void SetUp() override {
        dir = MakeWorkDir("zk-wave");
        ASSERT_FALSE(dir.empty());
        file = dir + "/device.raw";
        // SDL picks its driver once per process, the file at each open.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        Init(true);
    }
    void TearDown() override {
        // The platform shuts down first, as the device's file lies in the folder removed next.
        WavePlatform::TearDown();
        RemoveWorkDir(dir);
    }
    // 8-bit PCM is unsigned with its middle at 0x80; the wider formats are signed and rest at
    // zero.
    uint8_t Silence() const { return GetParam().format.bitsPerSample == 8 ? 0x80 : 0x00; }
    // Device bytes of our sound in the file so far: all after the silence
    // that the device played before it, in whole frames.
    size_t SoundBytesInFile(uint32_t frameBytes) const {
        std::vector<uint8_t> got = ReadAll(file);
        uint8_t quiet = Silence();
        auto first = std::find_if(got.begin(), got.end(), [quiet](uint8_t b) { return b != quiet; });
        if (first == got.end()) return 0;
        size_t lead = size_t(first - got.begin());
        // The sound's first frame may itself begin with quiet bytes, as each widened 24-bit sample
        // does, so the lead is rounded down to a frame start: with 4-byte frames and the first
        // other byte at 4097, the sound counts from 4096.
        return got.size() - (lead - lead % frameBytes);
    }
};

} // namespace

TEST_P(DiskSound, DeviceGetsTheBufferAndThePositionFollowsIt) {
    const WaveFormat f = GetParam().format;
    // Frame size on the device side: 24-bit stereo has 6 bytes a frame in the buffer but 8 in the
    // file.
    const uint32_t frameBytes = f.bitsPerSample == 24 ? f.channels * 4u : f.blockAlign;
    // A quarter of a second in whole frames: 176400 / 4 = 44100 bytes, or 11025 frames, for 16-bit
    // stereo at 44100.
    const uint32_t bytes = f.avgBytesPerSec / 4 / f.blockAlign * f.blockAlign;
    Playing p;
    StartPlaying(p, 0, f, bytes);
    uint32_t end = WatchPosition(p.handle, bytes, f.blockAlign, [&](uint32_t heard) {
        // Converts the position to device bytes through whole frames: 600 bytes of 24-bit stereo
        // are 100 frames, so 800 bytes in the file. The position was taken before the file is
        // read, so bytes arriving in between cannot fail the check.
        EXPECT_LE(uint64_t(heard) / f.blockAlign * frameBytes, SoundBytesInFile(frameBytes));
    });
    EXPECT_EQ(end, bytes);
    StopPlaying(p);

    std::vector<uint8_t> got = ReadAll(file);
    std::vector<uint8_t> want = DeviceBytes(p.data, f.bitsPerSample);
    auto at = std::search(got.begin(), got.end(), want.begin(), want.end());
    ASSERT_NE(at, got.end()) << "the buffer is not in what the device received";
    uint8_t quiet = Silence();
    auto loud = [quiet](uint8_t b) { return b != quiet; };
    // The search returns its end, here the buffer's start, when nothing but silence lies before
    // it.
    EXPECT_EQ(std::find_if(got.begin(), at, loud), at) << "sound before the buffer";
    EXPECT_EQ(std::find_if(at + long(want.size()), got.end(), loud), got.end()) << "sound after the buffer";
}

INSTANTIATE_TEST_SUITE_P(Formats, DiskSound, ::testing::ValuesIn(kDiskCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WavePlatform, SdlResetDropsTheSoundAndTheDeviceOpensAgain) {
    std::string dir = MakeWorkDir("zk-wave");
    ASSERT_FALSE(dir.empty());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir + "/device.raw").c_str(), 1);
    Init(true);
    const WaveFormat f = Pcm(44100, 16, 2);
    WaveOutHandle h = 0;
    // Init asked for two outputs by default, yet with SDL sound number 1 must be refused.
    EXPECT_EQ(waveOutOpen(&h, 1, f, 0), MMSYSERR_BADDEVICEID);
    Playing p;
    StartPlaying(p, 0, f, f.avgBytesPerSec);
    WatchPosition(p.handle, p.header.bufferLength, f.blockAlign, {}, 1);
    EXPECT_EQ(waveOutReset(p.handle), MMSYSERR_NOERROR);
    EXPECT_EQ(Position(p.handle), 0u);
    StopPlaying(p);
    // A twentieth of a second, 8820 bytes or 2205 frames, is short enough to play to its end on
    // the reopened device.
    StartPlaying(p, 0, f, f.avgBytesPerSec / 20);
    EXPECT_EQ(WatchPosition(p.handle, p.header.bufferLength, f.blockAlign), p.header.bufferLength);
    StopPlaying(p);
    RemoveWorkDir(dir);
}
