// Editing files that came in through a drop and the real loader.
#include <gtest/gtest.h>

#include "app/shell.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"
#include "project_fixture.h"
#include "support/element_wave.h"

// Each test encodes two real files in its own work folder: 30 fps for 2 s gives 60 frames with PCM
// sound, and 1 s gives 30 frames without sound.
class DropEditTest : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        withSound = MakeAvi("a.avi", "-f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i sine=r=44100 -t 2 "
                                     "-c:v mjpeg -c:a pcm_s16le");
        silent = MakeAvi("b.avi", "-f lavfi -i testsrc2=size=320x240:rate=30 -t 1 -c:v mjpeg");
        ASSERT_FALSE(withSound.empty());
        ASSERT_FALSE(silent.empty());
    }

    // A drop on the band of the wide layout.
    static void Drop(const std::vector<std::string>& paths) {
        // The drop is posted, not sent, so it only takes effect while messages are pumped. Pumping
        // here means the files are in the tables by the time Drop returns.
        PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, paths, Point{100, TimelineTop + 20}), 0);
        PumpMessages();
    }

    std::string withSound;
    std::string silent;
};

TEST_F(DropEditTest, DeletingADroppedFilesSegmentReleasesItsSound) {
    Drop({withSound, silent});
    ASSERT_EQ(LoadedCount, 2u);
    // The 60-frame file comes first and the 30-frame file follows it, so the marks stand at 0, 60
    // and 60 + 30 = 90.
    ASSERT_EQ(Marks(), (std::vector<uint32_t>{0, 60, 90}));
    ASSERT_GT(LoadWaveSize[0], 0u);
    ASSERT_FALSE(ElementWaveBytes(0, 0, 4).empty());
    KukanSelectStep(kSelectPrev);
    // The deletion below acts on the current segment. This makes sure it is the one with sound.
    ASSERT_EQ(glNowKukanNum, 0u);
    Click(IDC_DELETE_SEGMENT);
    EXPECT_EQ(LoadedCount, 1u);
    // The element stays open for undo until no step can bring it back.
    EXPECT_FALSE(ElementWaveBytes(0, 0, 4).empty());
    ReleaseHeldElements();
    EXPECT_EQ(LoadpAviFile[0], nullptr);
    EXPECT_TRUE(ElementWaveBytes(0, 0, 4).empty());
    EXPECT_EQ(LoadWaveSize[0], 0u);
    EXPECT_EQ(Marks(), (std::vector<uint32_t>{0, 30}));
    EXPECT_EQ(Text(IDC_TOTAL_FRAMES), "30");
    EXPECT_TRUE(PumpMessages());
}

TEST_F(DropEditTest, CutSelectAndDeleteTheMiddle) {
    Drop({withSound});
    MoveTo(20);
    Click(IDC_CUT);
    MoveTo(40);
    Click(IDC_CUT);
    ASSERT_EQ(Marks(), (std::vector<uint32_t>{0, 20, 40, 60}));
    // A press on the middle segment of the band makes it the pink one.
    SendMessage(MainWnd, WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(PlayListIndexToX(30), TimelineTop + 20));
    SendMessage(MainWnd, WM_LBUTTONUP, 0, MakePointParam(PlayListIndexToX(30), TimelineTop + 20));
    // Index 30 lies between the marks 20 and 40, which makes it segment 1.
    ASSERT_EQ(glNowKukanNum, 1u);
    SendMessage(MainWnd, WM_COMMAND, IDM_DELETE_SEGMENT, 0);
    EXPECT_EQ(Marks(), (std::vector<uint32_t>{0, 20, 40}));
    // Marks count play-list frames and starts count element frames. The last segment moves up to
    // mark 20 but still begins at frame 40 of its file.
    EXPECT_EQ(Starts(), (std::vector<uint32_t>{0, 40}));
    // 60 frames less the 20 deleted. Two segments still use the element, so it stays loaded and
    // keeps its sound.
    EXPECT_EQ(LoadUseFrSuu[0], 40);
    EXPECT_EQ(LoadedCount, 1u);
    EXPECT_FALSE(ElementWaveBytes(0, 0, 4).empty());
    EXPECT_TRUE(PumpMessages());
}

TEST_F(DropEditTest, AFreedSlotTakesTheNextDrop) {
    Drop({withSound});
    Click(IDC_DELETE_SEGMENT);
    ASSERT_EQ(LoadedCount, 0u);
    // The element stays open for undo until no step can bring it back.
    ReleaseHeldElements();
    Drop({silent});
    EXPECT_EQ(LoadedCount, 1u);
    EXPECT_NE(LoadpAviFile[0], nullptr);
    EXPECT_EQ(LoadPath[0], silent);
    EXPECT_EQ(Marks(), (std::vector<uint32_t>{0, 30}));
    EXPECT_TRUE(PumpMessages());
}

TEST_F(DropEditTest, FilesOpenedFromOutsideGoToTheEndOfThePlayListInOrder) {
    Drop({silent});
    // Going back to frame 0 shows that the files are added at the end whatever the position is.
    MoveTo(0);
    PostOpenFiles(MainWnd, {withSound, silent});
    PumpMessages();
    ASSERT_EQ(glKukanSuu, 3u);
    EXPECT_EQ(Marks(), (std::vector<uint32_t>{0, 30, 90, 120})) << "after the segment that was shown, in the given order";
    EXPECT_EQ(LoadPath[glKukanElNum[1]], withSound);
}
