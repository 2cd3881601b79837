// Our reader against ffprobe over files that the ffmpeg CLI writes.
#include <gtest/gtest.h>

#include "avi_test_util.h"

namespace {

// One ffmpeg command line to test against. The options go into a shell command as they stand, so
// they must not hold quotes or shell characters.
struct WrittenCase {
    // Serves as both the scratch file's name and the test's suffix, so it has to be unique and
    // made of letters, digits and underscores.
    const char* name;
    const char* video;  // ffmpeg output options for the video
    const char* sound;  // "" = silent, else the sound codec options
    bool pipe;          // written to a pipe: no index, no sizes
};
// GoogleTest finds this overload by argument type and prints the case's name in messages instead
// of its raw bytes.
void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

const WrittenCase kCases[] = {
    {"mjpeg", "-c:v mjpeg -q:v 3", "", false},
    {"mpeg4_gop7", "-c:v mpeg4 -g 7 -bf 0", "", false},
    {"mpeg4_bframes", "-c:v mpeg4 -g 12 -bf 2", "-c:a pcm_s16le -ar 44100", false},
    {"h264_gop10", "-c:v libx264 -g 10 -pix_fmt yuv420p -preset ultrafast", "-c:a pcm_s16le -ar 48000", false},
    {"ffv1", "-c:v ffv1 -g 5", "", false},
    {"huffyuv", "-c:v huffyuv", "-c:a libmp3lame -ar 44100 -b:a 128k", false},
    {"utvideo", "-c:v utvideo", "", false},
    {"zmbv", "-c:v zmbv -g 6 -pix_fmt bgr24", "", false},
    {"msvideo1", "-c:v msvideo1 -pix_fmt rgb555le", "", false},
    {"rawvideo", "-c:v rawvideo -pix_fmt bgr24", "-c:a pcm_u8 -ar 11025 -ac 1", false},
    {"mpeg4_pipe", "-c:v mpeg4 -g 7 -bf 0", "-c:a pcm_s16le -ar 44100", true},
    {"h264_pipe", "-c:v libx264 -g 8 -preset ultrafast -pix_fmt yuv420p", "", true},
};

// Encodes two seconds at 25 frames a second, so about 50 frames. It uses EXPECT because a function
// that returns a value can't hold an ASSERT; after a failed encode the path still comes back, and
// the caller's own checks stop the test.
std::string MakeCase(const WrittenCase& c) {
    std::string path = ScratchPath(std::string(c.name) + ".avi");
    std::string in = "-f lavfi -i testsrc=size=64x48:rate=25:duration=2";
    if (*c.sound) in += " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2";
    // Codec options are output options, so they must follow both inputs. Without a tone, -an asks
    // for no sound stream.
    std::string args = in + " " + c.video + (*c.sound ? std::string(" ") + c.sound : std::string(" -an"));
    if (c.pipe) {
        // ffmpeg can't seek back in a pipe to fill in sizes and frame counts, so the shell's
        // redirection keeps the header as it was first sent.
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -y " + args + " -f avi pipe:1 > '" + path + "'"), 0);
    } else {
        EXPECT_TRUE(FfmpegWrite(path, args));
    }
    return path;
}

class FfmpegWritten : public ::testing::TestWithParam<WrittenCase> {};

// ffprobe leaves out zero-length chunks; for us they are frames (a dropped
// frame repeats the previous picture) and never key frames.
TEST_P(FfmpegWritten, FramesKeysAndChunkSizesMatchFfprobe) {
    std::string path = MakeCase(GetParam());
    std::vector<ProbePacket> probe = ProbePackets(path, "v:0");
    ASSERT_FALSE(probe.empty());
    StreamDump ours = DumpStream(path, streamtypeVIDEO);
    // Our count may be the higher one, since zero-length chunks are frames here but missing from
    // ffprobe's list. The exact match comes after they are taken out.
    ASSERT_GE(ours.length, int32_t(probe.size()));
    std::vector<ProbePacket> nonEmpty;
    for (int32_t i = 0; i < ours.length; ++i) {
        if (ours.sizes[size_t(i)] == 0) {
            EXPECT_FALSE(ours.keys[size_t(i)]);
        }
        if (ours.sizes[size_t(i)] != 0) nonEmpty.push_back({ours.sizes[size_t(i)], ours.keys[size_t(i)]});
    }
    ASSERT_EQ(nonEmpty.size(), probe.size());
    for (size_t i = 0; i < probe.size(); ++i) {
        EXPECT_EQ(nonEmpty[i].size, probe[i].size) << "frame " << i;
        EXPECT_EQ(nonEmpty[i].key, probe[i].key) << "frame " << i;
    }
}

TEST_P(FfmpegWritten, ChunkBytesMatchFfmpegPackets) {
    std::string path = MakeCase(GetParam());
    std::string theirs = ScratchPath(std::string(GetParam().name) + ".packets");
    // With -c copy and -f data the packets' payloads land back to back with no headers, so the
    // file should equal our chunks joined in order.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i '" + path + "' -map 0:v -c copy -f data '" + theirs + "'"), 0);
    AviStream* s = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&s, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    std::vector<uint8_t> all, chunk;
    for (int32_t i = 0; i < AVIStreamLength(s); ++i) {
        ASSERT_TRUE(AviStreamReadChunk(s, i, chunk)) << "frame " << i;
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    // Past either end there is no chunk, and nothing is left of the last one read.
    for (int32_t pos : {-1, AVIStreamLength(s)}) {
        // On the pass for -1 the vector still holds the last frame's bytes, so finding it empty
        // shows that a failed read clears it.
        EXPECT_FALSE(AviStreamReadChunk(s, pos, chunk)) << pos;
        EXPECT_TRUE(chunk.empty()) << pos;
    }
    AVIStreamRelease(s);
    EXPECT_TRUE(all == ReadWholeFile(theirs));
}

TEST_P(FfmpegWritten, SoundLengthMatchesFfprobe) {
    const WrittenCase& c = GetParam();
    std::string path = MakeCase(c);
    AviStream* s = nullptr;
    int err = AVIStreamOpenFromFile(&s, path, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE);
    // A silent file must fail to open as sound and leave the handle null, so there is nothing to
    // release on this way out.
    if (!*c.sound) {
        EXPECT_NE(err, 0);
        EXPECT_EQ(s, nullptr);
        return;
    }
    ASSERT_EQ(err, 0);
    std::vector<ProbePacket> probe = ProbePackets(path, "a:0");
    int64_t total = 0;
    for (const ProbePacket& p : probe) total += p.size;
    int32_t size = 0;
    // The call with a null buffer asks for the format's size; the second one fills a buffer of
    // that size.
    ASSERT_EQ(AVIStreamReadFormat(s, 0, nullptr, &size), 0);
    std::vector<uint8_t> fmt(static_cast<size_t>(size));
    ASSERT_EQ(AVIStreamReadFormat(s, 0, fmt.data(), &size), 0);
    AviStreamInfo info;
    AVIStreamInfo(s, &info);
    int32_t bytes = 0, samples = 0;
    // A null buffer makes this a query: it reports the bytes and samples that the whole stream
    // would take without copying them.
    ASSERT_EQ(AVIStreamRead(s, AVIStreamStart(s), AVIStreamLength(s), nullptr, 0, &bytes, &samples), 0);
    EXPECT_EQ(bytes, total);
    EXPECT_EQ(samples, AVIStreamLength(s));
    if (info.sampleSize == 0) {
        EXPECT_EQ(AVIStreamLength(s), int32_t(probe.size()));  // one chunk per sample
    } else {
        // The block size is a little-endian 16-bit value at offset 12 of the wave format. For
        // h264_gop10, mono 16-bit sound at 48000 Hz, it is 2, and two seconds give 96000 samples
        // and 192000 bytes.
        uint16_t blockAlign = uint16_t(fmt[12] | (fmt[13] << 8));
        EXPECT_EQ(int64_t(AVIStreamLength(s)) * blockAlign, total);
    }
    AVIStreamRelease(s);
}

INSTANTIATE_TEST_SUITE_P(Matrix, FfmpegWritten, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
