// A screen recording cut off a key frame and saved through zelkamedit-batch:
// ffmpeg reads the output without an error, it holds the play list's frames,
// and every picture, the re-encoded head's included, is the source's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/avi.h"
#include "support/outside_tools.h"
#include "support/stored_zlib.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

// The width is odd, so rows need padding at both depths: 47 bytes become 48 at 8 bits and 141
// become 144 at 24. Code that mixes up width and stride would show a skewed picture.
constexpr int32_t kWidth = 47;
constexpr int32_t kHeight = 31;
// Key frames fall at 0 and 20. The cuts in kSaveCases for written recordings, 7 and 27, rely on
// this to land between key frames.
constexpr int32_t kFrames = 40;
constexpr int32_t kKeyEvery = 20;

enum class Kind { Msrle8, Msrle8NewColours, Cscd24 };
// Msrle8NewColours: every colour changes at this frame, with a palette change.
constexpr int32_t kNewColoursAt = 4;

// Bytes in one row, rounded up to a multiple of four as bitmaps require: at 8 bits (376 + 31) / 32
// * 4 = 48.
size_t Stride(uint32_t bits) { return (size_t(kWidth) * bits + 31) / 32 * 4; }

// Bottom-up rows of the picture of frame 0: noise, which no run coding shortens.
std::vector<uint8_t> FirstPicture(uint32_t bits) {
    // Padding bytes stay zero, since the inner loop stops at the last pixel byte.
    std::vector<uint8_t> rows(Stride(bits) * kHeight, 0);
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    uint32_t h = 12345;
    for (int32_t y = 0; y < kHeight; ++y)
        for (size_t i = 0; i < size_t(kWidth) * bits / 8; ++i) {
            h = h * 1103515245u + 12345u;
            rows[Stride(bits) * size_t(y) + i] = uint8_t(h >> 16);
        }
    return rows;
}

// Every pixel coded as a run of one, line after line from the bottom.
std::vector<uint8_t> RleKeyFrame(const std::vector<uint8_t>& rows) {
    // Each pixel becomes the pair {1, value}; {0, 0} ends a line and {0, 1} ends the picture. With
    // 47 by 31 pixels that makes 2914 + 60 + 2 = 2976 bytes.
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < kHeight; ++y) {
        if (y > 0) out.insert(out.end(), {0, 0});
        for (int32_t x = 0; x < kWidth; ++x) out.insert(out.end(), {1, rows[Stride(8) * size_t(y) + size_t(x)]});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

// Frame n changes a few pixels somewhere else; the picture follows.
std::vector<uint8_t> DeltaFrame(Kind kind, int32_t n, std::vector<uint8_t>& rows) {
    const int32_t line = n % kHeight;
    const int32_t x0 = (n * 7) % (kWidth - 4);
    if (kind != Kind::Cscd24) {
        const uint8_t colour = uint8_t(n * 37);
        for (int32_t x = x0; x < x0 + 4; ++x) rows[Stride(8) * size_t(line) + size_t(x)] = colour;
        // The escape {0, 2, x0, line} moves right and up from the bottom left corner, then a run
        // of four pixels is drawn. Pixels passed over keep their previous values, so this chunk
        // decodes correctly only on top of the frame before.
        return {0, 2, uint8_t(x0), uint8_t(line), 4, colour, 0, 1};
    }
    // Here the chunk holds a byte-wise difference for the whole picture, zero where nothing
    // changes. The same n is added to rows modulo 256, which keeps rows equal to what a decoder
    // holds after this frame.
    std::vector<uint8_t> diff(rows.size(), 0);
    for (size_t i = size_t(x0) * 3; i < size_t(x0 + 4) * 3; ++i) {
        diff[Stride(24) * size_t(line) + i] = uint8_t(n);
        rows[Stride(24) * size_t(line) + i] = uint8_t(rows[Stride(24) * size_t(line) + i] + n);
    }
    std::vector<uint8_t> chunk = {0x02, 0};
    const std::vector<uint8_t> z = StoredZlib(diff);
    chunk.insert(chunk.end(), z.begin(), z.end());
    return chunk;
}

std::vector<uint8_t> KeyFrame(Kind kind, const std::vector<uint8_t>& rows) {
    if (kind != Kind::Cscd24) return RleKeyFrame(rows);
    // Only the first byte tells the two chunk kinds apart, 0x03 here and 0x02 in DeltaFrame. What
    // follows is the full picture instead of a difference.
    std::vector<uint8_t> chunk = {0x03, 0};
    const std::vector<uint8_t> z = StoredZlib(rows);
    chunk.insert(chunk.end(), z.begin(), z.end());
    return chunk;
}

std::vector<uint8_t> Format(Kind kind) {
    const uint32_t bits = kind == Kind::Cscd24 ? 24 : 8;
    const uint32_t colours = bits == 8 ? 256 : 0;
    // A 40-byte bitmap header, followed at 8 bits by 256 palette entries of four bytes, 1064 bytes
    // in all. Fields not set below stay zero.
    std::vector<uint8_t> f(40 + 4 * colours, 0);
    auto put32 = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, kWidth);
    put32(8, kHeight);
    f[12] = 1;
    f[14] = uint8_t(bits);
    put32(16, kind == Kind::Cscd24 ? FourCC('C', 'S', 'C', 'D') : 1);
    put32(32, colours);
    // The low byte of entry i is 5 * i modulo 256, different for all 256 entries, so a pixel
    // decoded to the wrong index also gets a wrong colour.
    for (uint32_t i = 0; i < colours; ++i) put32(40 + 4 * i, (i * 0x010305u) ^ (i << 16));
    return f;
}

// A recording of the codec with a key frame every kKeyEvery frames.
bool WriteRecording(const std::string& path, Kind kind) {
    AviStreamInfo info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = kind == Kind::Cscd24 ? FourCC('C', 'S', 'C', 'D') : FourCC('m', 'r', 'l', 'e');
    // One frame per tick, which lets the test use time stamps as frame numbers.
    info.scale = 1;
    info.rate = 15;
    info.frame = {0, 0, kWidth, kHeight};
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_WRITE_CREATE) != 0) return false;
    AviStream* s = nullptr;
    const std::vector<uint8_t> format = Format(kind);
    bool ok = AVIFileCreateStream(file, &s, &info) == 0 && AVIStreamSetFormat(s, 0, format.data(), int32_t(format.size())) == 0;
    std::vector<uint8_t> rows = FirstPicture(kind == Kind::Cscd24 ? 24 : 8);
    for (int32_t n = 0; ok && n < kFrames; ++n) {
        const bool key = n % kKeyEvery == 0;
        // The change comes before the chunk of frame 4 and so ahead of the cut at 7: a head drawn
        // with the stream's first palette would have wrong colours. Inverting from byte 40 on
        // alters every entry and leaves the header alone.
        if (kind == Kind::Msrle8NewColours && n == kNewColoursAt) {
            std::vector<uint8_t> changed = format;
            for (size_t i = 40; i < changed.size(); ++i) changed[i] = uint8_t(~changed[i]);
            ok = AVIStreamSetFormat(s, n, changed.data(), int32_t(changed.size())) == 0;
        }
        // DeltaFrame updates rows while KeyFrame only reads them, so the frames must be made in
        // order. Key frame 20 repeats the picture of frame 19.
        const std::vector<uint8_t> chunk = key ? KeyFrame(kind, rows) : DeltaFrame(kind, n, rows);
        ok = AVIStreamWrite(s, n, 1, chunk.data(), int32_t(chunk.size()), key ? AVIIF_KEYFRAME : 0, nullptr, nullptr) == 0;
    }
    if (s) AVIStreamRelease(s);
    AVIFileRelease(file);
    return ok;
}

// ffmpeg's picture checksums by time stamp; chunks that make no picture
// (a screen that did not change) have none.
std::map<int64_t, std::string> FrameMd5(const std::string& path) {
    // Passthrough stops ffmpeg from repeating or dropping pictures to keep a steady rate, so gaps
    // in the time stamps stay visible.
    std::istringstream lines(RunCapture("ffmpeg -nostdin -v error -i '" + path +
                                        "' -map 0:v -fps_mode passthrough -f framemd5 - 2>/dev/null"));
    std::map<int64_t, std::string> sums;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, ',');) fields.push_back(field.substr(field.find_first_not_of(' ')));
        // Data lines have six columns, the time stamp in the second and the checksum in the last.
        if (fields.size() == 6) sums[std::stoll(fields[1])] = fields[5];
    }
    return sums;
}

int32_t PacketCount(const std::string& path) {
    // Packets are counted, not decoded pictures, so a frame that leaves the screen unchanged still
    // counts.
    const std::string n = RunCapture("ffprobe -v error -select_streams v -count_packets -show_entries "
                                     "stream=nb_read_packets -of csv=p=0 '" + path + "'");
    return n.empty() ? -1 : std::stoi(n);
}

// With a sample set, kind is not used. The name also serves as file name and test name, so it must
// be unique and keep to letters, digits and underscores.
struct SaveCase {
    const char* name;
    const char* sample; // a real recording of ../shared/samples, or nullptr
    Kind kind;          // else a recording written here
    uint32_t cut;       // off a key frame: the frames before it are deleted
};
// GoogleTest finds this by argument lookup, so it must stay in the namespace of SaveCase.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

const SaveCase kSaveCases[] = {
    {"tscc", "tscc_oneminute.avi", Kind::Msrle8, 100},
    {"msrle", nullptr, Kind::Msrle8, 7},
    // The head is shown in the colours in force at it.
    {"msrle_new_colours", nullptr, Kind::Msrle8NewColours, 7},
    {"cscd", nullptr, Kind::Cscd24, 27},
};

class ScreenSave : public testing::TestWithParam<SaveCase> {
protected:
    std::string tmp;
    void SetUp() override {
        tmp = MakeWorkDir("zk-screen-save");
        ASSERT_FALSE(tmp.empty());
    }
    void TearDown() override { RemoveWorkDir(tmp); }
};

TEST_P(ScreenSave, CutOffAKeyFrameSavesTheSourcesPictures) {
    const SaveCase& c = GetParam();
    std::string source = tmp + "/" + c.name + ".avi";
    if (c.sample) {
        const std::string sample = std::string(getenv("ZK_SAMPLES")) + "/" + c.sample;
        if (!fs::exists(sample)) GTEST_SKIP() << "no samples folder";
        fs::copy_file(sample, source);
    } else {
        ASSERT_TRUE(WriteRecording(source, c.kind));
        // Checking the input first keeps a mistake in the writer above from looking like a fault
        // of the save.
        ASSERT_EQ(ToolComplaints(source), "");
    }
    const int32_t frames = PacketCount(source);
    const std::string cut = std::to_string(c.cut);
    fs::create_directory(tmp + "/out");
    const std::string command = "'" + std::string(getenv("ZK_BINARY_DIR")) + "/tools/zelkamedit-batch' --workdir '" +
                                tmp + "/w' --desktop '" + tmp + "/out' click 1009 -- drop 700 200 '" + source +
                                "' -- type 1028 " + cut + " -- click 1029 -- click 1000 -- type 1028 0 -- click 1029 "
                                "-- click 1055 -- click 1018 >'" + tmp + "/log' 2>&1";
    // std::system returns a wait status, not the exit code, hence the two macros. The log holds
    // both output streams of the program.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << RunCapture("cat '" + tmp + "/log'");
    const std::string output = tmp + "/out/" + c.name + "E.avi";
    ASSERT_TRUE(fs::exists(output)) << RunCapture("cat '" + tmp + "/log'");

    EXPECT_EQ(ToolComplaints(output), "");
    // For msrle that is 40 - 7 = 33 packets.
    EXPECT_EQ(PacketCount(output), frames - int32_t(c.cut));
    const auto theirs = FrameMd5(source);
    const auto ours = FrameMd5(output);
    ASSERT_FALSE(ours.empty());
    // A source picture at 0 also guarantees that upper_bound below never returns begin(), so
    // std::prev has an element to step back to.
    ASSERT_EQ(theirs.begin()->first, 0);
    EXPECT_EQ(ours.begin()->first, 0) << "the re-encoded head shows a picture";
    // With a cut of 7, output frame 3 is source frame 10: upper_bound(10) finds the first later
    // picture, and one step back gives frame 10 or, if it made no picture, the last one before it.
    for (const auto& [pts, md5] : ours) {
        // The source shows, at that frame, the last picture it decoded.
        const auto shown = std::prev(theirs.upper_bound(pts + int64_t(c.cut)));
        EXPECT_EQ(md5, shown->second) << "output frame " << pts;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ScreenSave, testing::ValuesIn(kSaveCases),
                         [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

} // namespace
