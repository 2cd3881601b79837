// The key-frame buttons on a real file: 120 frames with a key frame every 30.
#include <gtest/gtest.h>

#include "app/shell.h"
#include "platform/avi.h"
#include "project/editing.h"
#include "project/project.h"
#include "project_fixture.h"

// 30 fps for 4 s gives 120 frames. The GOP length of 30 and the very high scene threshold keep the
// key frames at 0, 30, 60 and 90. The file is opened straight into slot 0, without the loader.
class KeyFrameTest : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        std::string path = MakeAvi("keys.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -t 4 -c:v mpeg4 -g 30 -bf 0 "
                                               "-sc_threshold 1000000000");
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(OpenElement(0, path));
        ASSERT_EQ(LoadFrSuu[0], 120u);
        Insert(0, 0, 120);
    }

    // Moves by the button from play-list index `from` and gives where it went.
    static uint32_t From(uint32_t from, int32_t button) {
        // MoveTo sets the play-list position. The element's own index and the marker are brought
        // in line by hand, so that a button that refuses to move can be checked against them.
        MoveTo(from);
        LoadNowIndex[0] = glNowIndexInNowEl;
        PosMarkerX = PlayListIndexToX(from);
        Click(button);
        return glNowIndex;
    }
};

TEST_F(KeyFrameTest, NextAndPreviousInOneSegment) {
    EXPECT_EQ(From(0, IDC_NEXT_KEY), 30u);
    EXPECT_EQ(Text(IDC_NOW_FRAME), "30");
    EXPECT_EQ(LoadNowIndex[0], 30u);
    EXPECT_EQ(PosMarkerX, PlayListIndexToX(30));
    EXPECT_EQ(From(29, IDC_NEXT_KEY), 30u) << "a key frame right after the current one";
    EXPECT_EQ(From(30, IDC_NEXT_KEY), 60u);
    EXPECT_EQ(From(95, IDC_NEXT_KEY), 95u) << "no key frame after 90";
    EXPECT_EQ(From(60, IDC_PREV_KEY), 30u);
    EXPECT_EQ(From(61, IDC_PREV_KEY), 60u);
    EXPECT_EQ(From(0, IDC_PREV_KEY), 0u);
}

TEST_F(KeyFrameTest, AKeyFrameInAnotherSegmentIsNotTaken) {
    MoveTo(45);
    // The cut gives the segments 0 to 44 and 45 to 119. From 31 the next key frame is 60, which
    // belongs to the other segment, so the position must stay.
    KukanCut();
    MaxFps = 30.0f;
    MoveTo(31);
    std::string after = Text(IDC_AFTER_TIME);
    EXPECT_EQ(From(31, IDC_NEXT_KEY), 31u);
    EXPECT_EQ(glNowKukanNum, 0u);
    EXPECT_EQ(glNowIndexInNowEl, 31u);
    EXPECT_EQ(Text(IDC_AFTER_TIME), after);
    EXPECT_EQ(PosMarkerX, PlayListIndexToX(31));
    // The key frame before 50 is 30, in the first segment. From 70 it is 60, which shares the
    // segment and is taken.
    EXPECT_EQ(From(50, IDC_PREV_KEY), 50u);
    EXPECT_EQ(glNowKukanNum, 1u);
    EXPECT_EQ(From(70, IDC_PREV_KEY), 60u);
}

TEST_F(KeyFrameTest, KeyFramesOutsideTheOnlySegmentAreNotTaken) {
    MoveTo(50);
    KukanCut();
    // The cut leaves the position in the second segment, so this deletes frames 50 to 119.
    KukanDelete();
    ASSERT_EQ(glPlayListFrSuu, 50u);
    EXPECT_EQ(From(31, IDC_NEXT_KEY), 31u) << "frame 60 was deleted";
    EXPECT_EQ(From(20, IDC_NEXT_KEY), 30u);
}

TEST_F(KeyFrameTest, KeyFramesBeforeTheOnlySegmentAreNotTaken) {
    MoveTo(45);
    KukanCut();
    MoveTo(0);
    KukanDelete();
    ASSERT_EQ(glKukanStartInEl[0], 45u);
    EXPECT_EQ(From(3, IDC_PREV_KEY), 3u) << "frame 30 was deleted";
    // Index 20 is element frame 45 + 20 = 65. The key frame before it is 60, which is index 60 -
    // 45 = 15.
    EXPECT_EQ(From(20, IDC_PREV_KEY), 15u);
}
