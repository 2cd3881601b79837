/*
 * Builds the state that the writer of "new.avi" works from and reads the result back for
 * comparison. SetUp starts the headless program in a fresh work folder; Prepare then opens the
 * sources into the element table, sets the play-list tables and takes the template header from a
 * trial save, after which a test can call AviWriteNewAvi. These tables are globals shared with the
 * program. ExpectFramesOfPlayList walks them again to find the source of each output frame, so
 * they must still describe the play list that was saved.
 */
#include "lossless_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "display/display.h"
#include "export/export.h"
#include "media/media.h"
#include "platform/bytes.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "project/project.h"
#include "support/headless_program.h"
#include "support/outside_tools.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> RgbFormat(int32_t width, int32_t height) {
    std::vector<uint8_t> f(40, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    // Lays out a 40-byte BITMAPINFOHEADER in little-endian order; the plane count at 12 and the
    // bit depth at 14 are 16-bit fields whose values fit in the low byte.
    put(0, 40);
    put(4, uint32_t(width));
    put(8, uint32_t(height));
    f[12] = 1;
    f[14] = 32;
    put(16, FourCC('Z', 'K', 'T', 'S')); // no decoder: the bytes only travel
    return f;
}

} // namespace

void LosslessTest::SetUp() {
    // Remembered before the program starts, because TearDown has to go back there before it
    // deletes the work folder.
    previousDir = fs::current_path().string();
    work = MakeWorkDir("zk-lossless");
    ASSERT_FALSE(work.empty());
    ASSERT_TRUE(StartHeadlessProgram(work));
}

void LosslessTest::TearDown() {
    // TearDown also runs after an assertion has ended a test early, so a limit set by that test
    // does not reach the next one.
    SetWriteBudget(-1);
    AviSetRiffLimit(0x40000000);
    StopHeadlessProgram();
    EXPECT_EQ(chdir(previousDir.c_str()), 0);
    std::error_code ec;
    fs::remove_all(work, ec);
}

std::string LosslessTest::Input(const std::string& name, const std::string& args) {
    return MakeFfmpegInput(name, args);
}

std::string LosslessTest::RawAvi(const std::string& name, const std::vector<uint32_t>& sizes,
                                 const std::vector<bool>& keys) {
    std::string out = InputFolder() + "/" + name;
    // An existing file is returned on its name alone, so each combination of sizes and keys needs
    // a name of its own.
    if (fs::exists(out)) return out;
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, out, OF_WRITE_CREATE) != AVIERR_OK) return "";
    AviStreamInfo info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = FourCC('Z', 'K', 'T', 'S');
    info.scale = 1;
    info.rate = 30;
    info.frame = {0, 0, 16, 8};
    AviStream* s = nullptr;
    bool ok = AVIFileCreateStream(file, &s, &info) == AVIERR_OK;
    std::vector<uint8_t> fmt = RgbFormat(16, 8);
    ok = ok && AVIStreamSetFormat(s, 0, fmt.data(), int32_t(fmt.size())) == AVIERR_OK;
    std::vector<uint8_t> data;
    for (size_t i = 0; i < sizes.size() && ok; ++i) {
        // Frame 0 is filled with 1, frame 1 with 8 and frame 2 with 15, so a mix-up of neighbours
        // shows even when their sizes agree.
        data.assign(sizes[i], uint8_t(i * 7 + 1));
        ok = AVIStreamWrite(s, int32_t(i), 1, data.data(), int32_t(data.size()), keys[i] ? AVIIF_KEYFRAME : 0, nullptr,
                            nullptr) == AVIERR_OK;
    }
    if (s) AVIStreamRelease(s);
    // The release stands first in the expression so that it runs after a failed step as well, and
    // its own failure also counts.
    ok = AVIFileRelease(file) == 0 && ok;
    return ok ? out : "";
}

bool LosslessTest::OpenElement(uint32_t slot, const std::string& path) {
    if (AVIFileOpen(&LoadpAviFile[slot], path, OF_READ_SHARE_DENY_WRITE) != AVIERR_OK) return false;
    if (AVIFileGetStream(LoadpAviFile[slot], &LoadpAviVideo[slot], streamtypeVIDEO, 0) != AVIERR_OK) return false;
    AviStreamInfo info;
    AVIStreamInfo(LoadpAviVideo[slot], &info);
    LoadPath[slot] = path;
    LoadStreamInfo[slot] = info;
    LoadFrSuu[slot] = uint32_t(AVIStreamLength(LoadpAviVideo[slot]));
    LoadWidth[slot] = info.frame.right - info.frame.left;
    LoadHeight[slot] = info.frame.bottom - info.frame.top;
    LoadFps[slot] = info.scale ? double(info.rate) / info.scale : 30.0;
    LoadedCount += 1;
    return true;
}

bool LosslessTest::MakeTemplate(AviStream* from) {
    AviStream* stream = from ? from : LoadpAviVideo[0];
    AVISaveV(kTemplateFile, 1, &stream, nullptr);
    std::vector<uint8_t> bytes = FileBytes(kTemplateFile);
    DeleteFilePath(kTemplateFile);
    // The result of the save is not looked at; a missing or short file gives too few bytes and
    // ends here.
    if (bytes.size() < 2048) return false;
    bytes.resize(4000, 0); // a short file leaves the rest of the block zero
    glAviHeaderBuf = bytes;
    glMoviPos = 2044;
    return Dword(glAviHeaderBuf, 2044) == FourCC('m', 'o', 'v', 'i');
}

// Opening comes first because the template is made from element 0's stream. An empty path, which
// the input makers return on failure, ends the preparation.
bool LosslessTest::Prepare(const std::vector<std::string>& paths, const std::vector<Segment>& segments) {
    for (size_t i = 0; i < paths.size(); ++i)
        if (paths[i].empty() || !OpenElement(uint32_t(i), paths[i])) return false;
    SetPlayListTables(segments);
    return MakeTemplate();
}

std::vector<uint8_t> LosslessTest::Frame(AviStream* s, int32_t i) {
    // The read without a buffer only asks for the chunk's size. A failure gives a single marker
    // byte, EE from this step or EF from the read of the data.
    int32_t bytes = 0;
    if (AVIStreamRead(s, i, 1, nullptr, 0, &bytes, nullptr) != AVIERR_OK) return {0xEE};
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    if (AVIStreamRead(s, i, 1, data.data(), bytes, &bytes, nullptr) != AVIERR_OK) return {0xEF};
    return data;
}

std::vector<uint8_t> LosslessTest::FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t LosslessTest::Dword(const std::vector<uint8_t>& b, uint64_t at) {
    // Past the end a marker value comes back, so a short file fails the comparison instead of
    // being read out of bounds.
    if (at + 4 > b.size()) return 0xDEADBEEF;
    return Le32(b.data() + at);
}

int64_t LosslessTest::FfprobeFrames(const std::string& path) {
    std::string out = RunCapture("ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets "
                          "-of csv=p=0 '" + path + "'");
    return out.empty() ? -1 : std::atoll(out.c_str());
}

int64_t LosslessTest::GstBuffers(const std::string& path) {
    std::string out = RunCapture("gst-launch-1.0 filesrc location='" + path +
                          "' ! avidemux ! fakesink silent=false -v 2>&1 | grep -c 'chain'");
    return std::atoll(out.c_str());
}

void LosslessTest::ExpectFramesOfPlayList(const std::string& path) {
    AviStream* out = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&out, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), AVIERR_OK);
    EXPECT_EQ(uint32_t(AVIStreamLength(out)), glPlayListFrSuu);
    uint32_t i = 0;
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        AviStream* src = LoadpAviVideo[glKukanElNum[k]];
        // i runs on through the whole play list while j restarts at each segment's first source
        // frame. With segments of 5 and 40 frames the marks are 5 and 45, so output frame 5 is
        // compared with the first frame of the second segment.
        for (uint32_t j = glKukanStartInEl[k]; i < glMarkPLIndex[k + 1]; ++i, ++j) {
            ASSERT_EQ(Frame(out, int32_t(i)), Frame(src, int32_t(j))) << "play-list frame " << i;
            // A source's first frame counts as a key frame whatever the search would say.
            bool srcKey = j == 0 || AVIStreamFindSample(src, int32_t(j), FIND_NEXT_KEY) == int32_t(j);
            EXPECT_EQ(AVIStreamFindSample(out, int32_t(i), FIND_NEXT_KEY) == int32_t(i), srcKey) << "frame " << i;
        }
    }
    AVIStreamRelease(out);
}

std::string LosslessTest::BoxLog() const {
    std::string log;
    for (const MessageBoxRecord& box : ShownMessageBoxes()) log += box.caption + " | " + box.text + "\n";
    return log;
}
