// 8-bit video whose palette changes between frames ('##pc' chunks): they
// are no frames, the frames after them show the new colours (also when
// reached by a jump), and copies keep them where they were.
#include <gtest/gtest.h>

#include <cstring>

#include "avi_test_util.h"
#include "support/outside_tools.h"

namespace {

// Changes before frames 3 and 6; the OpenDML layout takes two RIFFs at this size.
constexpr int32_t kWidth = 128, kHeight = 96, kFrames = 9;
// 128 * 96 * 4 = 49152 bytes for a BGRA frame; ffmpeg's raw output is split into frames by this
// stride, nine of them making 442368 bytes.
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

// Returns the new file's path, or an empty string when the tool fails.
std::string Paletted(const std::string& layout) {
    std::string out = ScratchPath("pal8_" + layout + ".avi");
    std::string cmd = FixtureTool() + " --out '" + out + "' --codec PAL8 --layout " + layout + " --frames " +
                      std::to_string(kFrames) + " --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight);
    return RunCommand(cmd + " 2>/dev/null") == 0 ? out : "";
}

// With -count_frames ffprobe decodes the stream and counts, so the header's own frame count is not
// what is tested. Returns -1 when ffprobe prints nothing.
int64_t FfprobeFrames(const std::string& path) {
    std::string out;
    RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" +
                   path + "'",
               &out);
    return out.empty() ? -1 : std::stoll(out);
}

// Pixels that differ in colour between our bottom-up DIB and ffmpeg's top-down frame.
int64_t Differences(const uint8_t* dib, const std::string& theirs, int32_t frame) {
    int64_t bad = 0;
    // Skips the 40-byte bitmap header and takes 4 bytes a pixel. The rows run the other way round,
    // so ffmpeg's row 0 is compared with the DIB's row 95, and only the three colour bytes of a
    // pixel count, not the fourth.
    const uint8_t* pixels = dib + 40;
    const char* ref = theirs.data() + size_t(frame) * kFrameBytes;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            bad += memcmp(pixels + (size_t(kHeight - 1 - y) * kWidth + x) * 4, ref + (size_t(y) * kWidth + x) * 4, 3) != 0;
    return bad;
}

// ffmpeg's frames of `path` equal `want` (frames of `source` as ffmpeg decodes it).
void ExpectSameFrames(const std::string& path, const std::string& source, const std::vector<int32_t>& want) {
    std::string ours = FfmpegBgra(path), theirs = FfmpegBgra(source);
    // Stops before the frames are compared if one is missing or extra, since each is found by its
    // position in the raw output.
    ASSERT_EQ(ours.size(), want.size() * kFrameBytes);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(ours.compare(i * kFrameBytes, kFrameBytes, theirs, size_t(want[i]) * kFrameBytes, kFrameBytes), 0)
            << "frame " << i << " (source frame " << want[i] << ")";
}

class PaletteLayouts : public ::testing::TestWithParam<const char*> {};

TEST_P(PaletteLayouts, ChangesAreNoFramesAndColourTheFramesAfterThem) {
    if (FixtureTool().empty()) GTEST_SKIP() << "zk-fixture not built";
    std::string path = Paletted(GetParam());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(FfmpegDecodeErrors(path), "");
    // A palette chunk taken for a frame would make this 11 instead of 9.
    EXPECT_EQ(FfprobeFrames(path), kFrames);
    std::string theirs = FfmpegBgra(path);
    ASSERT_EQ(theirs.size(), kFrames * kFrameBytes);
    // Frames 2 and 3 lie on either side of the first change. If ffmpeg showed them alike, the
    // comparisons below could pass without the palette having been applied.
    ASSERT_NE(theirs.compare(2 * kFrameBytes, kFrameBytes, theirs, 3 * kFrameBytes, kFrameBytes), 0);
    AviStream* s = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&s, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    EXPECT_EQ(AVIStreamLength(s), kFrames);
    // In order, then by jumps back and forth over the changes.
    const std::vector<int32_t> orders[] = {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {7, 4, 1, 8, 3, 0, 6, 5, 2}};
    for (const std::vector<int32_t>& order : orders) {
        // A new getter for each order, so the jumps do not begin with what the first pass left
        // behind.
        AviGetFrame* g = AVIStreamGetFrameOpen(s, 0);
        ASSERT_NE(g, nullptr);
        // In the second order the first request is frame 7, which needs the change before frame 6
        // although no earlier frame was asked for; going on to 4 and then 1 needs the older
        // palettes back.
        for (int32_t n : order) {
            const uint8_t* dib = AVIStreamGetFrame(g, n);
            ASSERT_NE(dib, nullptr) << n;
            EXPECT_EQ(Differences(dib, theirs, n), 0) << "frame " << n << " after " << order[0];
        }
        AVIStreamGetFrameClose(g);
    }
    AVIStreamRelease(s);
}

// The layout serves as the test's name, which gtest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Index, PaletteLayouts, ::testing::Values("idx1", "noindex", "odml"),
                         [](const auto& info) { return std::string(info.param); });

struct Idx1Entry {
    std::string code;
    uint32_t flags;
};

std::vector<Idx1Entry> Idx1Of(const std::string& path) {
    std::vector<uint8_t> f = ReadWholeFile(path);
    std::vector<Idx1Entry> entries;
    // Starts after the RIFF code, its size and the form type, then steps from chunk to chunk at
    // the top level.
    for (size_t p = 12; p + 8 <= f.size();) {
        uint32_t size;
        memcpy(&size, &f[p + 4], 4);
        if (memcmp(&f[p], "idx1", 4) == 0) {
            // Bounded by the chunk and by the file, so an idx1 size that runs past the end reads
            // no entry beyond it.
            for (size_t e = p + 8; e + 16 <= p + 8 + size && e + 16 <= f.size(); e += 16) {
                uint32_t flags;
                memcpy(&flags, &f[e + 4], 4);
                entries.push_back({std::string(reinterpret_cast<const char*>(&f[e]), 4), flags});
            }
        }
        // Chunks of odd size are followed by a pad byte that their size leaves out.
        p += 8 + size + (size & 1);
    }
    return entries;
}

// Drops the stream number and adds a space, so "00db" becomes "db " and the expected strings end
// in a space.
std::string Codes(const std::vector<Idx1Entry>& entries) {
    std::string codes;
    for (const Idx1Entry& e : entries) codes += e.code.substr(2) + " ";
    return codes;
}

TEST(PaletteWriter, ListsChangesInIdx1AsTakingNoTime) {
    if (FixtureTool().empty()) GTEST_SKIP() << "zk-fixture not built";
    std::string path = Paletted("idx1");
    ASSERT_FALSE(path.empty());
    std::vector<Idx1Entry> idx1 = Idx1Of(path);
    EXPECT_EQ(Codes(idx1), "db db db pc db db db pc db db db ");
    // 0x100 marks an entry that takes no time, 0x10 a key frame.
    for (const Idx1Entry& e : idx1) EXPECT_EQ(e.flags, e.code == "00pc" ? 0x100u : 0x10u) << e.code;
}

// A copy of frames from the paletted file, as a list of [start, end) runs.
struct CopyCase {
    // Used in the scratch file's name and as the gtest name, so letters, digits and underscores
    // only.
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> runs;
    const char* codes;  // the copy's chunks
};

// A copy needs a palette chunk wherever its next frame has other colours than the frame before. In
// back_across_both, frame 6 opens with the second change's palette, frame 0 needs the original one
// again, and frame 3 brings the first change: pc 6 7 8, pc 0 1 2, pc 3. In middle_cut_out the jump
// from frame 1 to 7 passes both changes but takes a single chunk.
const CopyCase kCopies[] = {
    {"whole", {{0, 9}}, "db db db pc db db db pc db db db "},
    {"from_after_a_change", {{4, 8}}, "pc db db pc db db "},
    {"middle_cut_out", {{0, 2}, {7, 9}}, "db db pc db db "},
    {"back_across_both", {{6, 9}, {0, 4}}, "pc db db db pc db db db pc db "},
};

// Builds the copy from its runs: the first is cut out of an editable clone, the others are pasted
// on behind it. The case must have at least one run. Returns null when a step fails, otherwise a
// stream that the caller releases.
AviStream* CopyOf(AviStream* source, const CopyCase& c) {
    AviStream* whole = nullptr;
    AviStream* copy = nullptr;
    if (CreateEditableStream(&whole, source) != 0) return nullptr;
    int32_t start = c.runs[0].first, length = c.runs[0].second - c.runs[0].first;
    int err = EditStreamCut(whole, &start, &length, &copy);
    AVIStreamRelease(whole);
    for (size_t r = 1; r < c.runs.size() && err == 0; ++r) {
        // Pasting at the current length appends the run.
        int32_t at = AVIStreamLength(copy), n = 0;
        // Taken from the source and not from the clone, which lost the first run's frames in the
        // cut; the runs are numbered by the source's frames.
        err = EditStreamPaste(copy, &at, &n, source, c.runs[r].first, c.runs[r].second - c.runs[r].first);
    }
    return err == 0 ? copy : nullptr;
}

class PaletteCopies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(PaletteCopies, SavedCopyShowsTheSameColours) {
    if (FixtureTool().empty()) GTEST_SKIP() << "zk-fixture not built";
    const CopyCase& c = GetParam();
    std::string path = Paletted("noindex");
    ASSERT_FALSE(path.empty());
    AviStream* source = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&source, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    AviStream* copy = CopyOf(source, c);
    ASSERT_NE(copy, nullptr);
    std::string out = ScratchPath(std::string("copy_") + c.name + ".avi");
    ASSERT_EQ(AVISaveV(out, 1, &copy, nullptr), 0);
    AVIStreamRelease(copy);
    AVIStreamRelease(source);
    EXPECT_EQ(ToolComplaints(out), "");
    EXPECT_EQ(Codes(Idx1Of(out)), c.codes);
    // The source frame expected at each place of the copy: runs {6, 9} and {0, 4} give 6, 7, 8, 0,
    // 1, 2, 3.
    std::vector<int32_t> want;
    for (const auto& run : c.runs)
        for (int32_t n = run.first; n < run.second; ++n) want.push_back(n);
    EXPECT_EQ(FfprobeFrames(out), int64_t(want.size()));
    // ffmpeg decodes both files here, so the colours of the saved copy are judged without our own
    // reader.
    ExpectSameFrames(out, path, want);
}

INSTANTIATE_TEST_SUITE_P(Copies, PaletteCopies, ::testing::ValuesIn(kCopies),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
