// Drops: sorted order, the 50-file cut, refused names, folders, repeats.
#include <filesystem>

#include "app/shell.h"
#include "media/media.h"
#include "media_fixture.h"
#include "platform/window.h"
#include "project/project.h"
#include "support/case_name.h"

namespace fs = std::filesystem;

namespace {

// Compared as whole strings, so a change of wording or of the wide space in the program has to be
// made here too.
const char* const kWrongDrop = "まちがいドロップ";
const char* const kWrongDropText = "（‘ v‘）/　ファイル形式とドロップする位置が違います。";

using DropTest = ProgramTest;

// Plain byte order would put the capital C before both small letters, so this order shows that
// case is ignored.
TEST_F(DropTest, FilesAreLoadedInCaseInsensitiveSortedOrder) {
    Drop({Clip("b.avi"), Clip("C.avi"), Clip("a.avi")});
    ASSERT_EQ(glKukanSuu, 3u) << BoxLog();
    EXPECT_EQ(ElementPath(0), "a.avi");
    EXPECT_EQ(ElementPath(1), "b.avi");
    EXPECT_EQ(ElementPath(2), "C.avi");
    EXPECT_EQ(LoadedCount, 3u);
    EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(MainWnd, IDC_PLAY)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(MainWnd, IDC_SAVE)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(MainWnd, IDC_CUT)));
    EXPECT_FALSE(WaitCursorShown(MainWnd));
    // Wait cursors are counted. A depth other than zero after a drop means that a begin was left
    // without its end.
    EXPECT_EQ(WaitCursorDepth, 0);
}

TEST_F(DropTest, SixtyFilesHandleTheFirstFiftyReportedInSortedOrder) {
    std::vector<std::string> reported;
    // Names run backwards from f159 to f100. The first fifty reported are therefore f159 to f110,
    // which tells a cut made before sorting from one made after it: the latter would keep f100 to
    // f149.
    for (int i = 59; i >= 0; --i) reported.push_back(Clip("f" + std::to_string(100 + i) + ".avi"));
    Drop(reported);
    EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
    ASSERT_EQ(glKukanSuu, 50u);
    EXPECT_EQ(LoadedCount, 50u);
    EXPECT_EQ(DropFileCount, 50u);
    // The shell reported f159 first; f100..f109 came after the fiftieth.
    EXPECT_EQ(ElementPath(0), "f110.avi");
    EXPECT_EQ(ElementPath(49), "f159.avi");
}

struct RefusedName {
    const char* name;
    bool accepted;
};
// gtest finds this by argument type and uses it to print the parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const RefusedName& c, std::ostream* os) { *os << c.name; }

class DropNameTest : public DropTest, public ::testing::WithParamInterface<RefusedName> {};

// The clip is made under the name being tested, so it is the name that decides between loading and
// refusal.
TEST_P(DropNameTest, OnlyTheAviExtensionIsAccepted) {
    std::string path = Clip(GetParam().name);
    Drop({path});
    if (GetParam().accepted) {
        EXPECT_EQ(glKukanSuu, 1u) << BoxLog();
        EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
        return;
    }
    EXPECT_EQ(glKukanSuu, 0u);
    ASSERT_EQ(ShownMessageBoxes().size(), 1u) << BoxLog();
    EXPECT_EQ(ShownMessageBoxes()[0].caption, kWrongDrop);
    EXPECT_EQ(ShownMessageBoxes()[0].text, kWrongDropText);
    EXPECT_TRUE(ShownMessageBoxes()[0].flags & MB_TOPMOST);
    EXPECT_EQ(ShownMessageBoxes()[0].owner, MainWnd);
}

// The ending after the last dot counts, in either case: x.y.aVi passes and movie.avi.bak does not.
// The ending must match in full, so avix is refused.
INSTANTIATE_TEST_SUITE_P(Names, DropNameTest,
                         ::testing::Values(RefusedName{"Movie.AVI", true}, RefusedName{"x.y.aVi", true},
                                           RefusedName{"movie.avi.bak", false}, RefusedName{"image.png", false},
                                           RefusedName{"noextension", false}, RefusedName{"movie.avix", false}),
                         [](const auto& info) { return TestNameOf(info.param.name); });

// In sorted order a.avi is loaded, b.png stops the drop, and c.avi is not reached although it was
// reported first. One box appears, not one for each file left over.
TEST_F(DropTest, ARefusedFileEndsTheDropAndKeepsTheFilesBeforeIt) {
    Drop({Clip("c.avi"), Clip("b.png"), Clip("a.avi")});
    EXPECT_EQ(glKukanSuu, 1u);
    EXPECT_EQ(ElementPath(0), "a.avi");
    EXPECT_EQ(Captions(), std::vector<std::string>{kWrongDrop});
    EXPECT_EQ(WaitCursorDepth, 0);
}

TEST_F(DropTest, AFolderWithoutExtensionIsAWrongDrop) {
    fs::create_directory(work + "/clips");
    Drop({work + "/clips"});
    EXPECT_EQ(glKukanSuu, 0u);
    EXPECT_EQ(Captions(), std::vector<std::string>{kWrongDrop});
}

// The name passes the extension check, so the refusal comes from opening it, with a different
// caption from a wrong drop.
TEST_F(DropTest, AFolderNamedLikeAnAviCannotBeOpened) {
    fs::create_directory(work + "/clips.avi");
    Drop({work + "/clips.avi"});
    EXPECT_EQ(glKukanSuu, 0u);
    EXPECT_EQ(LoadedCount, 0u);
    ASSERT_FALSE(ShownMessageBoxes().empty());
    EXPECT_EQ(ShownMessageBoxes()[0].caption, "AVIFileOpen");
    EXPECT_EQ(ShownMessageBoxes()[0].text, "open エラー");
    EXPECT_EQ(WaitCursorDepth, 0);
}

// Two segments of 30 frames share one element, so its frames in use add up to 60 while one file
// counts as loaded. A later drop of the same path finds the open element again.
TEST_F(DropTest, TheSameFileTwiceGivesTwoSegmentsOnOneElement) {
    std::string a = Clip("a.avi");
    Drop({a, a});
    ASSERT_EQ(glKukanSuu, 2u) << BoxLog();
    EXPECT_EQ(LoadedCount, 1u);
    EXPECT_EQ(glKukanElNum[0], glKukanElNum[1]);
    EXPECT_EQ(glMarkPLIndex[1], 30u);
    EXPECT_EQ(glPlayListFrSuu, 60u);
    EXPECT_EQ(LoadUseFrSuu[glKukanElNum[0]], 60);
    Drop({a});
    EXPECT_EQ(glKukanSuu, 3u);
    EXPECT_EQ(LoadedCount, 1u);
}

// No names means no box either: an empty drop is not treated as a wrong one.
TEST_F(DropTest, AnEmptyDropChangesNothing) {
    Drop({});
    EXPECT_EQ(glKukanSuu, 0u);
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

} // namespace
