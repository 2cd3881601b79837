// Layouts other writers produce: the program's own lossless output, WAV
// files, damaged and missing indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "avi_test_util.h"

namespace {

// Checks the reader on layouts put together here: a hand-built file with aligned chunks and an
// index without flags, a WAV file, an index with bad offsets and a file cut in half. MakeSource
// has ffmpeg write two seconds of video, 50 frames; the tests rebuild or damage those bytes and
// compare what is read with the source. Put32At copies the value in host byte order, so it needs a
// little-endian machine, and p + 4 must lie within the vector.
void Put32At(std::vector<uint8_t>& f, size_t p, uint32_t v) { memcpy(f.data() + p, &v, 4); }

// A failed ffmpeg run is recorded as a test failure but the path is returned all the same, because
// gtest's fatal assertions cannot be used in a function that returns a value.
std::string MakeSource(const std::string& name, const std::string& video) {
    std::string path = ScratchPath(name);
    EXPECT_TRUE(FfmpegWrite(path, "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 " + video));
    return path;
}

// The lossless writer's file: our template header, chunks aligned to 4,
// '00db' for key frames, idx1 with flags 0 and offsets at the chunk data.
std::string WriteOwnLayout(const std::string& src, std::vector<int64_t>& sizes, std::vector<bool>& keys) {
    std::string tmpl = ScratchPath("own_tmpl.avi");
    AviStream* v = nullptr;
    EXPECT_EQ(AVIStreamOpenFromFile(&v, src, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    EXPECT_EQ(AVISaveV(tmpl, 1, &v, nullptr), 0);
    std::vector<uint8_t> f = ReadWholeFile(tmpl);
    // Keeps the saved file's header and drops its frames, which are appended again below in the
    // other layout. This relies on our writer putting the movi list's size at 2040 and its code at
    // 2044, so that chunks begin at 2048.
    f.resize(2048);
    std::vector<uint8_t> idx;
    int32_t n = AVIStreamLength(v);
    for (int32_t i = 0; i < n; ++i) {
        int32_t bytes = 0;
        AVIStreamRead(v, i, 1, nullptr, 0, &bytes, nullptr);
        std::vector<uint8_t> chunk(static_cast<size_t>(bytes));
        AVIStreamRead(v, i, 1, chunk.data(), bytes, &bytes, nullptr);
        // A frame is a key frame when the search for one, starting at the frame, stops at the
        // frame itself.
        bool key = AVIStreamFindSample(v, i, FIND_KEY) == i;
        const char* code = key ? "00db" : "00dc";
        size_t at = f.size();
        f.insert(f.end(), code, code + 4);
        f.resize(at + 8);
        Put32At(f, at + 4, uint32_t(bytes));
        f.insert(f.end(), chunk.begin(), chunk.end());
        while (f.size() % 4) f.push_back(0xEE);
        uint32_t entry[4];
        memcpy(&entry[0], code, 4);
        // With no key flag in the entry, only the code "00db" tells the reader that this is a key
        // frame.
        entry[1] = 0;
        // Counted from the movi code at 2044 and pointing past the chunk's 8-byte head: the first
        // chunk, at 2048, gets 12, where an offset to the head would be 4.
        entry[2] = uint32_t(at + 8 - 2044);
        entry[3] = uint32_t(bytes);
        idx.insert(idx.end(), reinterpret_cast<uint8_t*>(entry), reinterpret_cast<uint8_t*>(entry) + 16);
        sizes.push_back(bytes);
        keys.push_back(key);
    }
    size_t I = f.size();
    f.insert(f.end(), {'i', 'd', 'x', '1', 0, 0, 0, 0});
    Put32At(f, I + 4, uint32_t(idx.size()));
    f.insert(f.end(), idx.begin(), idx.end());
    while (f.size() % 16) f.push_back(0);
    // The sizes come last because they depend on the finished file. The RIFF size leaves out its
    // own 8-byte head; the movi size runs from the list's code at 2044 to the start of idx1.
    Put32At(f, 4, uint32_t(f.size() - 8));
    Put32At(f, 2040, uint32_t(I - 2044));
    AVIStreamRelease(v);
    std::string out = ScratchPath("own_layout.avi");
    WriteWholeFile(out, f);
    return out;
}

TEST(OwnLayout, KeyFramesComeFromTheChunkCodes) {
    std::string src = MakeSource("own_src.avi", "-c:v mpeg4 -g 9 -bf 0");
    std::vector<int64_t> sizes;
    std::vector<bool> keys;
    std::string own = WriteOwnLayout(src, sizes, keys);
    StreamDump d = DumpStream(own, streamtypeVIDEO);
    EXPECT_EQ(d.sizes, sizes);
    EXPECT_EQ(d.keys, keys);
    // A key frame every 9 of 50 frames gives 0, 9, 18, 27, 36 and 45.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), true), 6);
    EXPECT_EQ(FfmpegDecodeErrors(own), "");
}

TEST(WavFile, OpensAsOneSoundStreamAndMergesWithVideo) {
    std::string wav = ScratchPath("sound.wav");
    ASSERT_TRUE(FfmpegWrite(wav, "-f lavfi -i sine=frequency=500:sample_rate=48000:duration=2 -ac 2 -c:a pcm_s16le"));
    AviFile* file = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, wav, OF_READ_SHARE_DENY_WRITE), 0);
    AviStream* none = nullptr;
    EXPECT_NE(AVIFileGetStream(file, &none, streamtypeVIDEO, 0), 0);
    EXPECT_EQ(none, nullptr);
    AVIFileRelease(file);
    AviStream* sound = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&sound, wav, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    // Two seconds at 48000 samples; a stereo 16-bit sample takes 4 bytes, hence the 384000 bytes
    // below.
    EXPECT_EQ(AVIStreamLength(sound), 96000);
    std::vector<uint8_t> raw = ReadWholeFile(wav);
    std::vector<uint8_t> got(96000 * 4);
    int32_t bytes = 0, samples = 0;
    // A buffer too small for the request takes whole blocks only.
    ASSERT_EQ(AVIStreamRead(sound, 0, 96000, got.data(), 4003, &bytes, &samples), 0);
    EXPECT_EQ(bytes, 4000);
    EXPECT_EQ(samples, 1000);
    ASSERT_EQ(AVIStreamRead(sound, 0, 96000, got.data(), int32_t(got.size()), &bytes, &samples), 0);
    ASSERT_EQ(bytes, 384000);
    // Compared with the file's tail, so the length of the WAV header need not be known.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), raw.end() - 384000));

    std::string src = MakeSource("merge_src.avi", "-c:v mjpeg");
    AviStream* video = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&video, src, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    std::string out = ScratchPath("merged.avi");
    AviStream* streams[] = {video, sound};
    ASSERT_EQ(AVISaveV(out, 2, streams, nullptr), 0);
    EXPECT_EQ(FfmpegDecodeErrors(out), "");
    EXPECT_EQ(FfprobeWarnings(out), "");
    std::string rate;
    RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels -of csv=p=0 '" + out + "'",
               &rate);
    EXPECT_EQ(rate, "48000,2\n");
    // Summed over the packets, as the test does not fix how the writer splits the sound into
    // chunks.
    int64_t total = 0;
    for (const ProbePacket& p : ProbePackets(out, "a:0")) total += p.size;
    EXPECT_EQ(total, 384000);
    AVIStreamRelease(video);
    AVIStreamRelease(sound);
}

// idx1 entries that point nowhere make the reader walk the movie list.
TEST(DamagedIndex, IsRebuiltFromTheMovieList) {
    std::string src = MakeSource("damaged_src.avi", "-c:v mjpeg");
    std::vector<uint8_t> f = ReadWholeFile(src);
    std::string text(f.begin(), f.end());
    // The last match, since the index follows the movie data and compressed frames could hold the
    // same four bytes by chance.
    size_t idx1 = text.rfind("idx1");
    ASSERT_NE(idx1, std::string::npos);
    // Starts at the offset field of the first entry, past the chunk head and the entry's code and
    // flags. Steps of 48 bytes hit entries 0, 3, 6 and so on, so valid entries remain between the
    // bad ones.
    for (size_t p = idx1 + 8 + 8; p + 4 <= f.size(); p += 16 * 3) Put32At(f, p, 0x00ABCDEF);
    std::string bad = ScratchPath("damaged.avi");
    WriteWholeFile(bad, f);
    StreamDump good = DumpStream(src, streamtypeVIDEO), rebuilt = DumpStream(bad, streamtypeVIDEO);
    EXPECT_EQ(rebuilt.sizes, good.sizes);
    EXPECT_EQ(rebuilt.keys, good.keys);
}

TEST(MissingIndex, TruncatedRecordingReadsAsFarAsItIsSound) {
    std::string src = MakeSource("trunc_src.avi", "-c:v mjpeg");
    std::vector<uint8_t> f = ReadWholeFile(src);
    StreamDump good = DumpStream(src, streamtypeVIDEO);
    // Cuts off the index at the end and part of the frames, while the headers still state the full
    // sizes.
    f.resize(f.size() / 2);
    std::string cut = ScratchPath("truncated.avi");
    WriteWholeFile(cut, f);
    StreamDump half = DumpStream(cut, streamtypeVIDEO);
    ASSERT_GT(half.length, 5);
    // Also keeps the comparison below within good.sizes, as std::equal takes its length from the
    // first range alone.
    ASSERT_LT(half.length, good.length);
    EXPECT_TRUE(std::equal(half.sizes.begin(), half.sizes.end(), good.sizes.begin()));
}

} // namespace
