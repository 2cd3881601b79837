// An hour of recording cut in three places: the sound of every kept segment
// still starts with its picture.  The source's sound is silent except for a
// marker at the first sample of each kept segment's first frame; the output
// must hold each marker where that frame now starts.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "output_checks.h"
#include "outside_tools.h"
#include "project/project.h"
#include "save_fixture.h"

namespace {

struct HourCase {
    const char* name;
    int32_t fps;
    int32_t rate; // mono 16-bit PCM
    uint32_t frames;
};
void PrintTo(const HourCase& c, std::ostream* os) { *os << c.name; }

const HourCase kHours[] = {
    {"fps30_44100", 30, 44100, 108000},
    {"fps60_48000", 60, 48000, 216000},
};

constexpr int16_t kMarker[] = {20000, -20000, 12000, -12000, 6000, -6000, 3000, -3000};

void PutLe(std::ofstream& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(char(v >> (8 * i) & 0xFF));
}

// Mono 16-bit silence of `samples` with kMarker at each of `marks`.
bool WriteMarkedWav(const std::string& path, int32_t rate, int64_t samples, const std::vector<int64_t>& marks) {
    std::vector<int16_t> pcm(size_t(samples), 0);
    for (int64_t m : marks)
        for (size_t i = 0; i < std::size(kMarker); ++i) pcm[size_t(m) + i] = kMarker[i];
    std::ofstream out(path, std::ios::binary);
    uint32_t data = uint32_t(samples * 2);
    out.write("RIFF", 4);
    PutLe(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, 1, 2);
    PutLe(out, uint32_t(rate), 4);
    PutLe(out, uint32_t(rate * 2), 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out.write("data", 4);
    PutLe(out, data, 4);
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(data));
    return bool(out);
}

// The first sample at or after `from` that is not (nearly) silent; -1 when none.
int64_t NextSound(const std::vector<int16_t>& pcm, int64_t from) {
    for (size_t i = size_t(std::max<int64_t>(from, 0)); i < pcm.size(); ++i)
        if (pcm[i] > 100 || pcm[i] < -100) return int64_t(i);
    return -1;
}

class HourSync : public SaveProgram, public ::testing::WithParamInterface<HourCase> {};

TEST_P(HourSync, EveryKeptSegmentsSoundStartsWithItsPicture) {
    const HourCase& h = GetParam();
    // Three cuts; the segment between the first two goes.
    const uint32_t c1 = h.frames / 5, c2 = h.frames / 2, c3 = h.frames - h.frames / 100;
    const int64_t samples = FrameStartSample(h.frames, h.rate, h.fps, 1);
    std::string wav = InputPath(std::string(h.name) + ".wav");
    std::string avi = InputPath(std::string("hour_") + h.name + ".avi");
    ASSERT_TRUE(WriteMarkedWav(wav, h.rate, samples,
                               {FrameStartSample(c2, h.rate, h.fps, 1), FrameStartSample(c3, h.rate, h.fps, 1)}));
    // One thread: for 16x16 pictures, handing frames between threads costs
    // several times the encoding.
    ASSERT_TRUE(FfmpegMake("-f lavfi -i testsrc=size=16x16:rate=" + std::to_string(h.fps) + " -i " + Quoted(wav) +
                               " -frames:v " + std::to_string(h.frames) +
                               " -c:v mjpeg -q:v 5 -c:a copy -avoid_negative_ts disabled -threads 1 -filter_threads 1",
                           avi));
    std::filesystem::remove(wav);

    Drop({avi});
    ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
    ASSERT_EQ(LoadFrSuu[0], h.frames);
    CutAt(c1);
    CutAt(c2);
    CutAt(c3);
    DeleteSegmentAt(c1);
    const PlayList spans = {{avi, 0, c1}, {avi, c2, c3 - c2}, {avi, c3, h.frames - c3}};
    ASSERT_EQ(Segments(), spans);
    PressSave(1018);
    std::vector<std::string> saved = Outputs();
    ASSERT_EQ(saved.size(), 1u) << BoxLog();

    std::vector<int16_t> out = DecodeSound(saved[0]);
    const int64_t perFrame = h.rate / h.fps;
    const uint32_t starts[] = {c1, c1 + (c3 - c2)}; // output frames where the marked segments begin
    int64_t from = 0;
    for (uint32_t frame : starts) {
        int64_t want = FrameStartSample(frame, h.rate, h.fps, 1);
        int64_t found = NextSound(out, from);
        std::printf("[ marker  ] %s: output frame %u, marker at sample %lld, its frame starts at %lld\n", h.name,
                    frame, (long long)found, (long long)want);
        EXPECT_LE(std::llabs(found - want), perFrame) << "marker of the segment starting at output frame " << frame;
        from = found < 0 ? want : found + int64_t(std::size(kMarker));
    }
    OutputRules rules;
    rules.pictures = false;
    rules.gstreamer = true;
    CheckSavedOutput(saved[0], spans, rules);
    std::filesystem::remove(avi);
}

INSTANTIATE_TEST_SUITE_P(Hour, HourSync, ::testing::ValuesIn(kHours),
                         [](const ::testing::TestParamInfo<HourCase>& info) { return std::string(info.param.name); });

} // namespace
