// The header template: where 'movi' is found, and a save that stops when
// no template can be read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "export/export.h"
#include "media/media.h"
#include "plan_fixture.h"
#include "platform/headless.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

struct Code {
    size_t at;
    const char* code;
};

struct HeaderCase {
    const char* name;
    size_t fileSize;
    std::vector<Code> codes;
    int32_t movi;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

const HeaderCase kHeaderCases[] = {
    {"our_layout", 4000, {{24, "avih"}, {100, "strh"}, {164, "strf"}, {2044, "movi"}}, 2044},
    {"movi_at_3996", 4000, {{24, "avih"}, {100, "strh"}, {164, "strf"}, {3996, "movi"}}, 3996},
    {"movi_at_3997", 4100, {{24, "avih"}, {100, "strh"}, {164, "strf"}, {3997, "movi"}}, 0},
    // Raw bytes: the first 'movi' after 'strf' wins, list type or not; one before it does not count.
    {"first_movi_after_strf", 4000,
     {{12, "movi"}, {24, "avih"}, {100, "strh"}, {164, "strf"}, {300, "movi"}, {2044, "movi"}}, 300},
    {"strf_code_itself_is_skipped", 4000, {{24, "avih"}, {100, "strh"}, {164, "strf"}, {168, "movi"}}, 168},
    {"codes_out_of_order", 4000, {{24, "strh"}, {100, "avih"}, {164, "strf"}, {2044, "movi"}}, 0},
    {"no_strf", 4000, {{24, "avih"}, {100, "strh"}, {2044, "movi"}}, 0},
    {"short_file", 600, {{24, "avih"}, {100, "strh"}, {164, "strf"}, {500, "movi"}}, 500},
    {"short_file_cut_inside_movi", 502, {{24, "avih"}, {100, "strh"}, {164, "strf"}, {500, "movi"}}, 0},
};

class HeaderRead : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderRead, FindsMoviAfterTheHeaderCodes) {
    const HeaderCase& c = GetParam();
    const std::string path = testing::TempDir() + "/header_" + c.name + ".avi";
    std::string bytes(c.fileSize, 'x');
    for (const Code& code : c.codes) bytes.replace(code.at, 4, code.code);
    bytes.resize(c.fileSize);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    std::vector<uint8_t> buffer(kAviHeaderBufSize, 0);
    EXPECT_EQ(AviHeaderRead(buffer, path), c.movi);
    EXPECT_EQ(std::memcmp(buffer.data(), bytes.data(), std::min<size_t>(bytes.size(), kAviHeaderBufSize)), 0);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Layouts, HeaderRead, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(HeaderRead, MissingFileYieldsZero) {
    std::vector<uint8_t> buffer(kAviHeaderBufSize, 0);
    EXPECT_EQ(AviHeaderRead(buffer, testing::TempDir() + "/no_such_template.avi"), 0);
}

TEST_F(PlanTest, TemplateOfOurWriterHasMoviAt2044AndIsDeleted) {
    ASSERT_EQ(Load(GopClip(), "gop.avi"), 0) << BoxLog();
    ClearShownMessageBoxes();
    EXPECT_EQ(AviTemplateStep(), 1);
    EXPECT_EQ(glMoviPos, 2044);
    EXPECT_EQ(std::memcmp(glAviHeaderBuf.data() + 2036, "LIST", 4), 0);
    EXPECT_FALSE(FileExists(kTemplateFile));
    EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
}

// Once the first file's last segment is deleted (its element only held for
// undo), the file of the first segment lends the header and names the output.
TEST_F(PlanTest, FirstFileDeletedSavesUnderTheNextOne) {
    ASSERT_EQ(Load(GopClip(), "first.avi"), 0) << BoxLog();
    ASSERT_EQ(Load(GopClip(), "second.avi"), 1) << BoxLog();
    DeleteSegmentAt(0);
    ASSERT_TRUE(ElementHeldForUndo(0));
    CutAt(17);
    const std::string dest = work + "/dest";
    std::filesystem::create_directories(dest);
    glHozonSakiPath = dest;
    ClearShownMessageBoxes();

    EXPECT_EQ(AviHozon(), 1) << BoxLog();
    EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
    EXPECT_EQ(VideoFrames(dest + "/secondE.avi"), 60);
    EXPECT_EQ(ToolComplaints(dest + "/secondE.avi"), "");
}

// A template that cannot be written stops the save before anything is written.
TEST_F(PlanTest, FailedTemplateReadStopsTheSave) {
    ASSERT_EQ(Load(GopClip(), "first.avi"), 0) << BoxLog();
    CutAt(17);
    const std::string dest = work + "/dest";
    std::filesystem::create_directories(dest);
    glHozonSakiPath = dest;
    ClearShownMessageBoxes();
    SetWriteBudget(0);

    EXPECT_EQ(AviHozon(), 0);
    SetWriteBudget(-1);
    ASSERT_FALSE(ShownMessageBoxes().empty());
    const MessageBoxRecord& box = ShownMessageBoxes().front();
    EXPECT_EQ(box.text, "AviHeaderRead 失敗");
    EXPECT_EQ(box.caption, "AviEditPre");
    EXPECT_EQ(box.owner, MainWnd);
    EXPECT_NE(box.flags & MB_TOPMOST, 0u);
    EXPECT_FALSE(FileExists(kTemplateFile));
    EXPECT_FALSE(FileExists(ShortFileName(0)));
    EXPECT_TRUE(std::filesystem::is_empty(dest));
}

// Anyone may have left a link at the template's name: it goes as a link,
// the step works, and what it points to stays as it was.
TEST_F(PlanTest, ALinkAtTheTemplateNameIsRemovedNeverFollowed) {
    ASSERT_EQ(Load(GopClip(), "gop.avi"), 0) << BoxLog();
    const std::string target = work + "/target";
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        if (!dangling) std::ofstream(target) << "someone else's";
        std::filesystem::create_symlink(target, kTemplateFile);
        ClearShownMessageBoxes();
        EXPECT_EQ(AviTemplateStep(), 1);
        EXPECT_EQ(glMoviPos, 2044);
        EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(kTemplateFile)));
        EXPECT_EQ(std::filesystem::exists(target), !dangling);
        if (!dangling) {
            std::ifstream in(target);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "someone else's");
        }
        std::filesystem::remove(target);
    }
}

// Only the writer of a save without sound reads the template: a save with
// sound goes on where the step could not work (a folder holds its name).
TEST_F(PlanTest, ASaveWithSoundDoesNotNeedTheTemplate) {
    const std::string clip = MakeAvi("gop_sound.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i "
                                                      "sine=sample_rate=22050 -t 2 -c:v mpeg4 -g 10 -bf 0 "
                                                      "-sc_threshold 1000000000 -q:v 3 -c:a pcm_s16le");
    ASSERT_EQ(Load(clip, "first.avi"), 0) << BoxLog();
    CutAt(17);
    const std::string dest = work + "/dest";
    std::filesystem::create_directories(dest);
    glHozonSakiPath = dest;
    std::filesystem::create_directories(std::string(kTemplateFile) + "/inside");
    ClearShownMessageBoxes();

    EXPECT_EQ(AviHozon(), 1) << BoxLog();
    EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
    EXPECT_EQ(glLastSaveOutcome, SaveOutcome::Merged);
    EXPECT_EQ(VideoFrames(dest + "/firstE.avi"), 60);
    EXPECT_EQ(ToolComplaints(dest + "/firstE.avi"), "");
}

} // namespace
