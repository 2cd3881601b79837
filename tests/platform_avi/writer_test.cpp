// Files we write: ffprobe reads them without a warning, ffmpeg decodes them
// silently, and our reader gets back exactly the chunks that went in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "avi_test_util.h"
#include "platform/system.h"
#include "tools/fixture/dib_format.h"

namespace {

// Makes a source of 64x48 pictures, about 50 frames unless the video options say otherwise, with
// an optional mono tone of 2 x 44100 samples, 176400 bytes. The video options go last because
// ffmpeg applies output options to the file name that follows them.
std::string Source(const std::string& name, const std::string& video, bool sound) {
    std::string path = ScratchPath(name);
    std::string args = "-f lavfi -i testsrc=size=64x48:rate=25:duration=2";
    if (sound) args += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:a pcm_s16le";
    EXPECT_TRUE(FfmpegWrite(path, args + " " + video));
    return path;
}

// Holds the two handles and releases them when the scope ends, also when an ASSERT leaves the test
// early. A stream that was not opened is passed to AVIStreamRelease as null.
struct Opened {
    AviStream* video = nullptr;
    AviStream* sound = nullptr;
    ~Opened() {
        AVIStreamRelease(video);
        AVIStreamRelease(sound);
    }
};

// The ASSERT leaves this helper and not the test that called it. The result of the sound open is
// ignored on purpose of silent sources: their handle just stays null, and callers that need sound
// must make a source that has it.
void Open(const std::string& path, Opened& o) {
    ASSERT_EQ(AVIStreamOpenFromFile(&o.video, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    AVIStreamOpenFromFile(&o.sound, path, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE);
}

// The file's video and sound saved as they are.
int SaveBothStreams(const std::string& src, const std::string& out) {
    Opened o;
    Open(src, o);
    // Both entries are handed over unchecked, so the source must have a sound stream.
    AviStream* streams[] = {o.video, o.sound};
    return AVISaveV(out, 2, streams, nullptr);
}

void ExpectCleanForFfmpeg(const std::string& path) {
    EXPECT_EQ(FfprobeWarnings(path), "");
    EXPECT_EQ(FfmpegDecodeErrors(path), "");
}

// Reads the whole sound stream in two steps, first asking for its byte count and then filling a
// vector of that size. A file without sound gives an empty vector, so comparing two silent files
// would succeed.
std::vector<uint8_t> SoundBytes(const std::string& path) {
    Opened o;
    Open(path, o);
    if (!o.sound) return {};
    int32_t bytes = 0;
    AVIStreamRead(o.sound, AVIStreamStart(o.sound), AVIStreamLength(o.sound), nullptr, 0, &bytes, nullptr);
    std::vector<uint8_t> all(static_cast<size_t>(bytes));
    AVIStreamRead(o.sound, AVIStreamStart(o.sound), AVIStreamLength(o.sound), all.data(), bytes, &bytes, nullptr);
    return all;
}

// Compares the frame count, the chunk sizes and the key flags, but not the chunks' contents. Tests
// that care about the bytes compare them separately.
void ExpectSameVideo(const std::string& a, const std::string& b) {
    StreamDump x = DumpStream(a, streamtypeVIDEO), y = DumpStream(b, streamtypeVIDEO);
    EXPECT_EQ(x.length, y.length);
    EXPECT_EQ(x.sizes, y.sizes);
    EXPECT_EQ(x.keys, y.keys);
}

// RIFF numbers are little-endian, and this reads them in the host's own order. The copy avoids an
// unaligned load. There is no bounds check, so p + 4 must not pass the end of the data.
uint32_t At32(const std::vector<uint8_t>& f, size_t p) {
    uint32_t v;
    memcpy(&v, f.data() + p, 4);
    return v;
}

TEST(AviSave, CopiesVideoAndSoundUnchanged) {
    std::string src = Source("copy_src.avi", "-c:v mpeg4 -g 7 -bf 0", true);
    std::string out = ScratchPath("copy_out.avi");
    Opened o;
    Open(src, o);
    AviStream* streams[] = {o.video, o.sound};
    ASSERT_EQ(AVISaveV(out, 2, streams, nullptr), 0);
    ExpectCleanForFfmpeg(out);
    ExpectSameVideo(src, out);
    EXPECT_EQ(SoundBytes(src), SoundBytes(out));
    EXPECT_EQ(ProbePackets(out, "v:0").size(), ProbePackets(src, "v:0").size());
}

// Part of the header template contract: 'movi' at 2044, the first 'JUNK'
// right after the header list, the frame counts at 48 and 140.
TEST(AviSave, OneVideoStreamPutsMoviAt2044) {
    std::string src = Source("tmpl_src.avi", "-c:v mjpeg", true);
    std::string out = ScratchPath("tmpl_out.avi");
    Opened o;
    Open(src, o);
    // Passes the video alone although the source has sound, since the offsets checked below belong
    // to a file with one video stream.
    ASSERT_EQ(AVISaveV(out, 1, &o.video, nullptr), 0);
    std::vector<uint8_t> f = ReadWholeFile(out);
    // The fixed offsets and the 4000-byte search below read without further checks, so a shorter
    // file has to stop the test here.
    ASSERT_GT(f.size(), 4000u);
    // The list header takes 12 bytes: 'LIST' at 2036, its size at 2040 and 'movi' at 2044. The
    // first chunk therefore starts at 2048.
    EXPECT_EQ(memcmp(f.data() + 2036, "LIST", 4), 0);
    EXPECT_EQ(memcmp(f.data() + 2044, "movi", 4), 0);
    EXPECT_EQ(memcmp(f.data() + 24, "avih", 4), 0);
    EXPECT_EQ(memcmp(f.data() + 100, "strh", 4), 0);
    EXPECT_EQ(memcmp(f.data() + 164, "strf", 4), 0);
    size_t junk = std::string(f.begin(), f.begin() + 4000).find("JUNK");
    ASSERT_NE(junk, std::string::npos);
    // The header list's size field is at 16 and counts from offset 20, so 20 plus the size is
    // where the next chunk begins. If 'JUNK' lay at 300, the field would have to read 280.
    EXPECT_EQ(At32(f, 16), junk - 20);
    // Offset 48 is the total frame count in 'avih' (data from 32, plus 16), and 140 is the stream
    // length in 'strh' (data from 108, plus 32). Both must agree with the source.
    EXPECT_EQ(At32(f, 48), uint32_t(AVIStreamLength(o.video)));
    EXPECT_EQ(At32(f, 140), uint32_t(AVIStreamLength(o.video)));
    EXPECT_EQ(memcmp(f.data() + 2048, "00dc", 4), 0);
    ExpectCleanForFfmpeg(out);
}

TEST(AviSave, CrossesIntoOpenDmlPastTheRiffLimit) {
    std::string src = Source("odml_src.avi", "-c:v mjpeg", true);
    std::string out = ScratchPath("odml_out.avi");
    Opened o;
    Open(src, o);
    AviStream* streams[] = {o.video, o.sound};
    // A small limit forces the split without gigabytes of data: the sound alone is 176400 bytes,
    // more than four times 40000.
    AviSetRiffLimit(40000);
    int err = AVISaveV(out, 2, streams, nullptr);
    // The limit outlives the call, so it goes back to 1 GiB before the ASSERT; otherwise a failed
    // save would leave later tests with the small one.
    AviSetRiffLimit(0x40000000);
    ASSERT_EQ(err, 0);
    std::vector<uint8_t> f = ReadWholeFile(out);
    std::string text(f.begin(), f.end());
    // AVIX marks a RIFF after the first, indx is a stream's index of indexes, and ix00 and ix01
    // are the chunk indexes of streams 0 and 1.
    EXPECT_NE(text.find("AVIX"), std::string::npos);
    EXPECT_NE(text.find("indx"), std::string::npos);
    EXPECT_NE(text.find("ix00"), std::string::npos);
    EXPECT_NE(text.find("ix01"), std::string::npos);
    ExpectCleanForFfmpeg(out);
    EXPECT_EQ(ProbePackets(out, "v:0").size(), size_t(AVIStreamLength(o.video)));
    ExpectSameVideo(src, out);
    EXPECT_EQ(SoundBytes(src), SoundBytes(out));
}

// Every RIFF, its 'idx1' and 'ix##' indexes included, stays within the limit.
TEST(AviSave, EveryRiffWithItsIndexesStaysWithinTheLimit) {
    std::string src = Source("limit_src.avi", "-c:v mjpeg", true);
    std::string out = ScratchPath("limit_out.avi");
    Opened o;
    Open(src, o);
    AviStream* streams[] = {o.video, o.sound};
    constexpr uint32_t kLimit = 40000;
    AviSetRiffLimit(kLimit);
    int err = AVISaveV(out, 2, streams, nullptr);
    AviSetRiffLimit(0x40000000);
    ASSERT_EQ(err, 0);
    std::vector<uint8_t> f = ReadWholeFile(out);
    int riffs = 0;
    // Walks from one RIFF to the next. The size field leaves out the 8 bytes of code and size, so
    // a RIFF at 0 with size 39000 puts the next one at 39008. Landing on anything but 'RIFF' ends
    // the test.
    for (size_t at = 0; at + 8 <= f.size(); at += 8 + size_t(At32(f, at + 4))) {
        ASSERT_EQ(memcmp(f.data() + at, "RIFF", 4), 0) << at;
        // The 8 header bytes count towards the limit too: a size field of 39992 just fits 40000,
        // and 39993 does not.
        EXPECT_LE(At32(f, at + 4) + 8, kLimit) << "RIFF at " << at;
        ++riffs;
    }
    // Guards against a pass without any real split. The 176400 bytes of sound can't fit in fewer
    // than five RIFFs of this size.
    EXPECT_GT(riffs, 2);
    ExpectCleanForFfmpeg(out);
}

// Chunks of a MiB and more are copied file to file, smaller ones read into
// the writer's buffer; a source on another file system (tmpfs) takes the way
// through memory.  Every way gives the same file.
struct CopyCase {
    const char* name;
    const char* video;
};
// A "big" frame is 640 x 480 x 4 = 1228800 bytes, above the MiB of 1048576. The "small" frames are
// JPEG pictures of 64x48, far below it. Changing the size or pixel format can move a case to the
// other way of copying.
const CopyCase kCopyCases[] = {
    {"big", "-s 640x480 -frames:v 10 -c:v rawvideo -pix_fmt bgra"},
    {"small", "-c:v mjpeg"},
};

// Copies the source to /dev/shm, or returns an empty string where that folder doesn't exist. The
// process id keeps test programs running at the same time apart. The caller has to delete the
// file, as it lies outside the scratch folder.
std::string OtherFileSystemCopy(const std::string& src, const std::string& name) {
    struct stat shm;
    if (stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode)) return "";
    std::string path = "/dev/shm/zk-avi-test-" + std::to_string(getpid()) + "-" + name;
    WriteWholeFile(path, ReadWholeFile(src));
    return path;
}

TEST(AviSave, EveryWayOfCopyingGivesTheSameFile) {
    for (const CopyCase& c : kCopyCases) {
        SCOPED_TRACE(c.name);
        std::string src = Source(std::string("way_") + c.name + ".avi", c.video, true);
        std::string out = ScratchPath(std::string("way_") + c.name + "_out.avi");
        ASSERT_EQ(SaveBothStreams(src, out), 0);
        ExpectCleanForFfmpeg(out);
        ExpectSameVideo(src, out);
        EXPECT_EQ(SoundBytes(src), SoundBytes(out));
        std::string other = OtherFileSystemCopy(src, c.name);
        // Without a second file system the comparison is left out, but the checks above have
        // already run.
        if (other.empty()) continue;
        std::string out2 = ScratchPath(std::string("way_") + c.name + "_out2.avi");
        // An EXPECT, so that a failed save still reaches the unlink below and leaves no file in
        // shared memory.
        EXPECT_EQ(SaveBothStreams(other, out2), 0);
        unlink(other.c_str());
        EXPECT_TRUE(ReadWholeFile(out2) == ReadWholeFile(out));
    }
}

// The movie list's bytes after its 'movi' code, from the first 'LIST movi'.
std::vector<uint8_t> MoviBytes(const std::vector<uint8_t>& f) {
    const std::string text(f.begin(), f.end());
    const size_t movi = text.find("movi");
    // The list's code and size take the 8 bytes before 'movi', so a match closer to the start
    // can't be a list and has no size to read.
    if (movi == std::string::npos || movi < 8) return {};
    // The size field counts from the 'movi' code itself. With 'movi' at 2044 and a size of 1000
    // the list ends at 3044, and the 996 bytes from 2048 are returned. A size that runs past the
    // file is cut at its end.
    const size_t end = std::min(f.size(), movi + At32(f, movi - 4));
    return std::vector<uint8_t>(f.begin() + int64_t(movi) + 4, f.begin() + int64_t(end));
}

// A whole copy of an interleaved file (ffmpeg's sound chunks of 1024
// samples, odd-sized frames among them) goes out as it lies: sound cut
// where the source's chunks end, chunks in the source's order, headers and
// pad bytes as they were, so the movie list is the source's byte for byte.
TEST(AviSave, AWholeCopyKeepsTheSourcesMovieList) {
    for (const CopyCase& c : {CopyCase{"mjpeg", "-c:v mjpeg"}, CopyCase{"mpeg4", "-c:v mpeg4 -g 7 -bf 0"}}) {
        SCOPED_TRACE(c.name);
        std::string src = Source(std::string("whole_") + c.name + ".avi", c.video, true);
        std::string out = ScratchPath(std::string("whole_") + c.name + "_out.avi");
        ASSERT_EQ(SaveBothStreams(src, out), 0);
        const std::vector<uint8_t> a = MoviBytes(ReadWholeFile(src)), b = MoviBytes(ReadWholeFile(out));
        // Two files without a movie list would compare as equal, so the source's list must hold
        // something first.
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << a.size() << " source bytes, " << b.size() << " copied";
        ExpectCleanForFfmpeg(out);
    }
}

// A source cut short after opening is a read failure on either way, not a write failure.
TEST(AviSave, SourceCutShortIsAReadFailure) {
    for (const CopyCase& c : kCopyCases) {
        SCOPED_TRACE(c.name);
        std::string src = Source(std::string("short_") + c.name + ".avi", c.video, false);
        Opened o;
        Open(src, o);
        // The stream is already open, so its length still covers frames whose data is now gone.
        // For "big", about 6 of the 12 million bytes remain, and the save runs into the end
        // partway through.
        ASSERT_EQ(truncate(src.c_str(), off_t(ReadWholeFile(src).size() / 2)), 0);
        EXPECT_EQ(AVISaveV(ScratchPath(std::string("short_") + c.name + "_out.avi"), 1, &o.video, nullptr),
                  AVIERR_FILEREAD);
    }
}

// Copies made by the kernel count against the write seam like any write.
TEST(AviSave, AFullDiskStopsTheKernelCopy) {
    std::string src = Source("full_big.avi", kCopyCases[0].video, false);
    std::string out = ScratchPath("full_big_out.avi");
    Opened o;
    Open(src, o);
    // 200000 bytes are fewer than one frame of 1228800, so the budget runs out during the first
    // picture.
    SetWriteBudget(200000);
    int err = AVISaveV(out, 1, &o.video, nullptr);
    // Set back before the checks, since the budget applies to later writes of this program as
    // well.
    SetWriteBudget(-1);
    EXPECT_EQ(err, AVIERR_FILEWRITE);
    EXPECT_LE(ReadWholeFile(out).size(), 200000u);
}

TEST(AviSave, AnOutputLargerThanTheFreeSpaceIsRefusedBeforeAnyWrite) {
    std::string src = Source("full_big.avi", kCopyCases[0].video, false);
    std::string out = ScratchPath("room_out.avi");
    Opened o;
    Open(src, o);
    // The output is about as large as its source, so half this size must be refused and twice this
    // size must be enough.
    const int64_t size = int64_t(ReadWholeFile(src).size());
    struct Case {
        int64_t freeBytes;
        int err;
    };
    for (const Case& c : {Case{size / 2, AVIERR_FILEWRITE}, Case{size * 2, AVIERR_OK}}) {
        SCOPED_TRACE(c.freeBytes);
        // Removes what an earlier pass or run left, so that the file's existence afterwards tells
        // about this save alone.
        std::remove(out.c_str());
        SetFolderFreeBytes(c.freeBytes);
        EXPECT_EQ(AVISaveV(out, 1, &o.video, nullptr), c.err);
        SetFolderFreeBytes(-1);
        EXPECT_EQ(std::filesystem::exists(out), c.err == AVIERR_OK);
    }
}

// The calls that Heard has received, as done and total. The callback is a plain function and can't
// carry state of its own, hence the global; clear it before a save that is to be checked.
std::vector<std::pair<uint64_t, uint64_t>> g_progress;
bool Heard(uint64_t done, uint64_t total) {
    g_progress.push_back({done, total});
    return true;
}

TEST(AviSave, ProgressRunsFromNothingToAll) {
    std::string src = Source("progress.avi", "-c:v mjpeg", true);
    Opened o;
    Open(src, o);
    AviStream* streams[] = {o.video, o.sound};
    g_progress.clear();
    ASSERT_EQ(AVISaveV(ScratchPath("progress_out.avi"), 2, streams, nullptr, Heard), 0);
    ASSERT_GE(g_progress.size(), 2u);
    const uint64_t total = g_progress.front().second;
    // The total is not necessarily the frame count, so it is just required to be no smaller.
    EXPECT_GE(total, uint64_t(AVIStreamLength(o.video)));
    EXPECT_EQ(g_progress.front().first, 0u);
    EXPECT_EQ(g_progress.back().first, total);
    // Progress must rise by exactly one per call under a constant total. With a total of 50 that
    // means 51 calls, from 0 to 50.
    for (size_t i = 1; i < g_progress.size(); ++i) {
        EXPECT_EQ(g_progress[i].first, g_progress[i - 1].first + 1);
        EXPECT_EQ(g_progress[i].second, total);
    }
}

// Lets 0, 1 and 2 pass and asks to stop when 3 is reported, by which time the save is under way.
bool StopAtThird(uint64_t done, uint64_t) { return done < 3; }

TEST(AviSave, AProgressThatSaysStopLeavesNothing) {
    std::string src = Source("progress.avi", "-c:v mjpeg", true);
    Opened o;
    Open(src, o);
    AviStream* streams[] = {o.video, o.sound};
    const std::string out = ScratchPath("stopped_out.avi");
    EXPECT_EQ(AVISaveV(out, 2, streams, nullptr, StopAtThird), AVIERR_USERABORT);
    EXPECT_FALSE(std::filesystem::exists(out));
    const std::string folder = std::filesystem::path(out).parent_path().string();
    // Looks through the whole folder for names with ".part", so an unfinished file left under a
    // temporary name is caught as well as one under the final name.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
}

// Small frames are buffered, frames of a MiB and more written straight from the caller's memory.
TEST(AviWrite, CreateStreamSetFormatWriteRelease) {
    // Frames of 16 x 8 x 4 = 512 bytes and of 640 x 480 x 4 = 1228800 bytes, one on each side of
    // the MiB.
    const int32_t sizes[][2] = {{16, 8}, {640, 480}};
    for (const auto& size : sizes) {
        const int32_t w = size[0], h = size[1];
        SCOPED_TRACE(w);
        std::string out = ScratchPath("created" + std::to_string(w) + ".avi");
        AviFile* file = nullptr;
        ASSERT_EQ(AVIFileOpen(&file, out, OF_WRITE_CREATE), 0);
        AviStreamInfo info;
        info.fccType = streamtypeVIDEO;
        // Rate over scale is the frame rate, here 30 / 1.
        info.scale = 1;
        info.rate = 30;
        info.frame = {0, 0, w, h};
        AviStream* s = nullptr;
        ASSERT_EQ(AVIFileCreateStream(file, &s, &info), 0);
        std::vector<uint8_t> fmt = Dib32Format(w, h);
        ASSERT_EQ(AVIStreamSetFormat(s, 0, fmt.data(), int32_t(fmt.size())), 0);
        std::vector<uint8_t> frame(size_t(w * h * 4));
        for (int32_t i = 0; i < 12; ++i) {
            // Gives every frame its own grey value, from 0 to 11 x 20 = 220. More than 13 frames
            // would pass 255 and wrap.
            std::fill(frame.begin(), frame.end(), uint8_t(i * 20));
            ASSERT_EQ(AVIStreamWrite(s, i, 1, frame.data(), int32_t(frame.size()), AVIIF_KEYFRAME, nullptr, nullptr),
                      0);
        }
        EXPECT_EQ(AVIStreamLength(s), 12);
        // The stream goes before its file. A count of 0 from AVIFileRelease says that no reference
        // is left, and the file is read back only after that.
        AVIStreamRelease(s);
        EXPECT_EQ(AVIFileRelease(file), 0u);
        ExpectCleanForFfmpeg(out);
        StreamDump d = DumpStream(out, streamtypeVIDEO);
        EXPECT_EQ(d.length, 12);
        EXPECT_EQ(d.sizes, std::vector<int64_t>(12, w * h * 4));
        EXPECT_EQ(ProbePackets(out, "v:0").size(), 12u);
        // The pixels come back as written.
        AviStream* back = nullptr;
        ASSERT_EQ(AVIStreamOpenFromFile(&back, out, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
        int32_t got = 0;
        ASSERT_EQ(AVIStreamRead(back, 11, 1, frame.data(), int32_t(frame.size()), &got, nullptr), 0);
        EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), uint8_t(11 * 20)));
        AVIStreamRelease(back);
    }
}

TEST(AviFileOpen, SourcesAreOpenedReadOnly) {
    std::string src = Source("ro_src.avi", "-c:v mjpeg", false);
    // Without write permission an open that asks for writing fails for an ordinary user, so
    // success shows that reading was all it asked for.
    ASSERT_EQ(chmod(src.c_str(), 0444), 0);
    AviFile* file = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, src, OF_READ_SHARE_DENY_WRITE), 0);
    AviFileInfo info;
    ASSERT_EQ(AVIFileInfo(file, &info), 0);
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.height, 48u);
    // Compares the quotient, because 25/1 and 50/2 describe the same frame rate.
    EXPECT_EQ(info.rate / info.scale, 25u);
    EXPECT_EQ(info.streams, 1u);
    EXPECT_EQ(AVIFileRelease(file), 0u);
}

} // namespace
