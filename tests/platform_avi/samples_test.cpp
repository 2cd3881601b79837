// The real files in the samples folder, each as its README row describes it.
#include <gtest/gtest.h>

#include <algorithm>

#include "avi_test_util.h"
#include "support/case_name.h"

namespace {

struct SampleRow {
    const char* file;
    int32_t frames;     // chunks with data, as ffprobe counts them
    int32_t empty;      // zero-length chunks: frames for us, skipped by ffprobe
    int32_t keys;       // -1 = not given
    uint16_t soundTag;  // 0 = silent
};
void PrintTo(const SampleRow& c, std::ostream* os) { *os << c.file; }

const SampleRow kRows[] = {
    {"tscc_oneminute.avi", 849, 0, 11, 7},        // µ-law
    {"msvideo1_clock-cram16.avi", 30, 0, 1, 0},
    {"mpeg4_packed_bframes.avi", 15, 0, -1, 0},
    // 8-bit PCM; of the four frames flagged as key frames, 65, 66 and 120
    // are inter strips over the picture before.
    {"cinepak_pcitva15.avi", 152, 0, 1, 1},
    {"h264_ref_10.avi", 26, 4, 1, 0x55},          // MP3
};

class Samples : public ::testing::TestWithParam<SampleRow> {};

TEST_P(Samples, ReadAsTheReadmeSays) {
    // The samples are optional: without the folder the test is reported as skipped, not failed.
    if (SamplesDir().empty()) GTEST_SKIP() << "no samples folder";
    const SampleRow& row = GetParam();
    std::string path = SamplesDir() + "/" + row.file;
    StreamDump d = DumpStream(path, streamtypeVIDEO);
    EXPECT_EQ(d.length, row.frames + row.empty);
    if (row.keys >= 0) {
        // Counts the frames flagged as key frames in the file, whether or not their data could
        // stand alone.
        EXPECT_EQ(std::count(d.keys.begin(), d.keys.end(), true), row.keys);
    }
    std::vector<ProbePacket> probe = ProbePackets(path, "v:0");
    std::vector<int64_t> nonEmpty;
    for (int64_t s : d.sizes)
        if (s) nonEmpty.push_back(s);
    // Stops here on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(nonEmpty.size(), probe.size());
    for (size_t i = 0; i < probe.size(); ++i) EXPECT_EQ(nonEmpty[i], probe[i].size) << i;

    AviStream* sound = nullptr;
    int err = AVIStreamOpenFromFile(&sound, path, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE);
    if (row.soundTag == 0) {
        EXPECT_NE(err, 0);
        return;
    }
    ASSERT_EQ(err, 0);
    uint8_t fmt[64] = {};
    // Goes in as the buffer's capacity; the read limits itself to it.
    int32_t size = sizeof fmt;
    AVIStreamReadFormat(sound, 0, fmt, &size);
    // The format tag is the first two bytes, low byte first: 0x55 then 0x00 gives 0x0055.
    EXPECT_EQ(uint16_t(fmt[0] | (fmt[1] << 8)), row.soundTag);
    int32_t bytes = 0, samples = 0;
    // With no buffer this just measures the stream, and the byte count is then held against the
    // sum of ffprobe's packet sizes.
    EXPECT_EQ(AVIStreamRead(sound, AVIStreamStart(sound), AVIStreamLength(sound), nullptr, 0, &bytes, &samples), 0);
    int64_t total = 0;
    for (const ProbePacket& p : ProbePackets(path, "a:0")) total += p.size;
    EXPECT_EQ(bytes, total);
    AVIStreamRelease(sound);
}

// File names hold dots and hyphens, which GoogleTest does not allow in test names, so they go
// through TestNameOf.
INSTANTIATE_TEST_SUITE_P(Readme, Samples, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return TestNameOf(info.param.file); });

// Saves video and sound from two separately opened handles on one file, then checks the result
// with both ffmpeg tools. The sound is not compared with the source here.
TEST(SampleCopy, CinepakWithPcmCopiesIntoAFileFfmpegReads) {
    if (SamplesDir().empty()) GTEST_SKIP() << "no samples folder";
    std::string path = SamplesDir() + "/cinepak_pcitva15.avi";
    AviStream* v = nullptr;
    AviStream* a = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&v, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    ASSERT_EQ(AVIStreamOpenFromFile(&a, path, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    std::string out = ScratchPath("cinepak_copy.avi");
    AviStream* streams[] = {v, a};
    ASSERT_EQ(AVISaveV(out, 2, streams, nullptr), 0);
    EXPECT_EQ(FfmpegDecodeErrors(out), "");
    EXPECT_EQ(FfprobeWarnings(out), "");
    // Comparing the whole flag vectors also catches a changed frame count, since they hold one
    // entry per frame.
    EXPECT_EQ(DumpStream(out, streamtypeVIDEO).keys, DumpStream(path, streamtypeVIDEO).keys);
    AVIStreamRelease(v);
    AVIStreamRelease(a);
}

} // namespace
