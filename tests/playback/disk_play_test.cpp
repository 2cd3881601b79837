// Playback through SDL's disk driver: the device gets the element's PCM
// from the start frame's sample on, and the picture keeps to what it played.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/audio.h"
#include "platform/headless.h"
#include "playback/playback.h"
#include "playback_fixture.h"
#include "project/project.h"
#include "support/element_wave.h"

namespace {

struct DiskCase {
    const char* name;
    int32_t rate;
    int32_t channels;
};

const DiskCase kDiskCases[] = {{"Stereo44100", 44100, 2}, {"Mono48000", 48000, 1}};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DiskPlayback : public PlaybackTest, public ::testing::WithParamInterface<DiskCase> {
protected:
    std::string file;
    // The process id keeps test programs running side by side from writing to the same file.
    void SetUp() override {
        // SDL picks its driver once per process, the file at each open.
        file = "/tmp/zk-play-disk-" + std::to_string(getpid()) + ".raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        Begin(true);
    }
    void TearDown() override {
        // The program stops before the file its device writes to is removed.
        PlaybackTest::TearDown();
        std::remove(file.c_str());
    }
};

} // namespace

TEST_P(DiskPlayback, DeviceGetsTheSoundFromTheStartFrameAndThePictureKeepsUp) {
    const int32_t el = Load(ClipInput("30", 5, 5, GetParam().rate, GetParam().channels));
    ASSERT_GE(el, 0);
    glNowIndex = 45;
    ASSERT_TRUE(Click(IDC_PLAY));
    ASSERT_EQ(glPlaySoundOn, 1);
    const uint32_t block = LoadWaveFmt[el].blockAlign;
    // Frame 45 at 30 frames a second is 1.5 s, rounded to the nearest sample: sample 66150 at
    // 44100, which is byte 264600 in 16-bit stereo, and sample 72000 at 48000.
    const uint32_t startSample = uint32_t((45ull * GetParam().rate * 2 + 30) / 60);
    EXPECT_EQ(glPlayStartByte, startSample * block);

    // The clip has 3.5 s left from frame 45, so the sound is still playing when the position is
    // read.
    RunMessagesFor(2000);
    uint32_t played = 0;
    ASSERT_EQ(waveOutGetPosition(glhWaveOut, &played), MMSYSERR_NOERROR);
    // The device counts from the start of the play buffer, so the start byte is added to get a
    // place in the element's sound.
    const uint32_t heard = ElementFrameAtByte(el, uint64_t(glPlayStartByte) + played);
    EXPECT_GT(heard, 45u);
    // Both are unsigned, hence larger minus smaller; three frames are 100 ms.
    EXPECT_LE(std::max(glNowIndex, heard) - std::min(glNowIndex, heard), 3u) << glNowIndex << " " << heard;
    ASSERT_TRUE(Click(IDC_STOP));

    const std::string got = ReadAll(file);
    const std::string sound = ElementWaveBytes(el);
    // The sound is noise, so 4096 bytes of it are enough to tell this place from others.
    const std::string head = sound.substr(glPlayStartByte, 4096);
    const size_t at = got.find(head);
    ASSERT_NE(at, std::string::npos) << "the sound from the start sample is not what the device received";
    // The first byte that is not zero must be the match itself, so this also needs a sound whose
    // byte at the start position is not zero.
    EXPECT_EQ(got.find_first_not_of('\0'), at) << "the device had other sound before";
    // Stop cuts the sound short, so only the part that both sides have is compared, and that must
    // be at least what the position reported.
    const size_t n = std::min(got.size() - at, sound.size() - glPlayStartByte);
    EXPECT_GE(n, size_t(played));
    EXPECT_EQ(got.compare(at, n, sound, glPlayStartByte, n), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, DiskPlayback, ::testing::ValuesIn(kDiskCases),
                         [](const ::testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });
