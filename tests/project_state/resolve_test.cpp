// The play-list index to segment, element frame and timeline x mappings.
#include <gtest/gtest.h>

#include "platform/headless.h"
#include "project/project.h"

// Brings up the platform and empty project tables but no window. The tests write the global tables
// themselves, so the mappings are checked apart from loading and editing.
class Resolve : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformOptions o;
        o.backend = Backend::Headless;
        PlatformInit(o);
        ProjectReset();
        // A known left edge lets the tests state x values as plain numbers.
        TimelineLeft = 10;
    }
    void TearDown() override {
        ProjectReset();
        PlatformShutdown();
    }
    // One element of n frames cut at the given marks.
    static void OneElement(uint32_t n, std::initializer_list<uint32_t> marks) {
        // The marks must begin with 0 and rise. Each segment starts at the element frame equal to
        // its mark, as after plain cuts.
        LoadedCount = 1;
        LoadFrSuu[0] = n;
        glKukanSuu = 0;
        for (uint32_t m : marks) {
            glMarkPLIndex[glKukanSuu] = m;
            glKukanElNum[glKukanSuu] = 0;
            glKukanStartInEl[glKukanSuu] = m;
            ++glKukanSuu;
        }
        // The closing mark is the end of the list; the last segment's length is measured against
        // it.
        glMarkPLIndex[glKukanSuu] = n;
        glMarkSuu = glKukanSuu + 1;
        glPlayListFrSuu = n;
    }
};

TEST_F(Resolve, EmptyProjectTakesTheSlotBeingLoaded) {
    glLoadNum = 3;
    glNowIndex = 0;
    ResolvePlayListIndex();
    EXPECT_EQ(glNowElNum, 3u);
    EXPECT_EQ(glNowIndexInNowEl, 0u);
    EXPECT_EQ(glNowKukanFrSuu, 0u);
}

TEST_F(Resolve, IndicesResolveToSegmentsAndFrames) {
    OneElement(100, {0, 50});
    struct Case {
        uint32_t index, segment, inEl, inKukan, length;
    };
    // Past the end the last segment is kept and the element frame stops at 99, but the index
    // within the segment is not limited: 250 - 50 = 200.
    const Case cases[] = {
        {0, 0, 0, 0, 50},   {49, 0, 49, 49, 50},  {50, 1, 50, 0, 50}, // a mark starts its segment
        {70, 1, 70, 20, 50}, {100, 1, 99, 50, 50}, {250, 1, 99, 200, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        glNowIndex = c.index;
        ResolvePlayListIndex();
        EXPECT_EQ(glNowKukanNum, c.segment);
        EXPECT_EQ(glNowIndexInNowEl, c.inEl);
        EXPECT_EQ(glNowIndexInNowKukan, c.inKukan);
        EXPECT_EQ(glNowKukanFrSuu, c.length);
    }
}

TEST_F(Resolve, TwoSegmentsOfOneElementKeepTheirOwnStarts) {
    OneElement(100, {0, 50});
    glKukanStartInEl[1] = 10; // the second segment shows frames 10..59
    // Index 55 is 5 frames past the mark at 50, so the element frame is 10 + 5 = 15, not 55.
    glNowIndex = 55;
    ResolvePlayListIndex();
    EXPECT_EQ(glNowElNum, 0u);
    EXPECT_EQ(glNowIndexInNowEl, 15u);
}

TEST_F(Resolve, IndexAndXRoundTripInSinglePrecision) {
    TimelineWidth = 1790;
    FramesPerPixel = 1790.0f / 1790.0f;
    EXPECT_EQ(PlayListIndexToX(0), 10);
    EXPECT_EQ(PlayListIndexToX(895), 905);
    EXPECT_EQ(XToPlayListIndex(905), 895u);
    // About 60.3 frames share a pixel. The last index must still land exactly on 10 + 1790 = 1800
    // after the rounding of a float.
    FramesPerPixel = 108000.0f / 1790.0f;
    EXPECT_EQ(PlayListIndexToX(108000), 1800);
    EXPECT_EQ(XToPlayListIndex(10), 0u);
    // An empty project has a scale of zero; the result is then the left edge, with no division by
    // zero.
    FramesPerPixel = 0.0f;
    EXPECT_EQ(PlayListIndexToX(500), 10);
}
