// Undo and redo of play-list edits made through the controls and drops.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>

#include "app/shell.h"
#include "media/audio.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"
#include "project_fixture.h"
#include "support/element_wave.h"

namespace {

// Everything an edit may change that a user sees or a save reads.
struct Tables {
    std::vector<uint32_t> marks, elements, starts;
    std::vector<int32_t> use;
    uint32_t now = 0, segment = 0, frames = 0, loaded = 0;
    std::vector<size_t> thumbnails;
    std::string totalFrames;
    // The defaulted comparison takes in each member, so a field added here is compared as soon as
    // Now() fills it.
    bool operator==(const Tables&) const = default;
};

template <typename T> void PrintList(std::ostream* os, const char* name, const std::vector<T>& v) {
    *os << name << "=[";
    for (const T& x : v) *os << x << " ";
    *os << "] ";
}

void PrintTo(const Tables& t, std::ostream* os) {
    PrintList(os, "marks", t.marks);
    PrintList(os, "elements", t.elements);
    PrintList(os, "starts", t.starts);
    PrintList(os, "use", t.use);
    PrintList(os, "thumbnails", t.thumbnails);
    *os << "now=" << t.now << " segment=" << t.segment << " frames=" << t.frames << " loaded=" << t.loaded
        << " total='" << t.totalFrames << "'";
}

// Reads the surface as one block of width x height pixels of 4 bytes each. A missing surface gives
// 0, so records without a picture compare equal.
size_t PixelHash(const Surface* s) {
    if (!s) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(s->pixels), size_t(s->width) * size_t(s->height) * 4);
    return std::hash<std::string_view>{}(bytes);
}

class UndoTest : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        a = MakeAvi("a.avi", "-f lavfi -i testsrc=size=160x120:rate=30 -f lavfi -i sine=r=44100 -t 3 -c:v mjpeg "
                             "-c:a pcm_s16le");
        b = MakeAvi("b.avi", "-f lavfi -i smptebars=size=160x120:rate=30 -t 1 -c:v mjpeg");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its files. At 30 fps, a has 90 frames and sound, b has 30 frames and no sound.
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
    }

    // The drop is posted like a real one and handled by PumpMessages before this returns, so
    // callers can read the tables straight away. The y lies inside the segment band.
    static void Drop(const std::string& path, int32_t x) {
        PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {path}, Point{x, TimelineTop + 20}), 0);
        PumpMessages();
    }

    static Tables Now() {
        Tables t;
        t.marks = Marks();
        t.elements = Elements();
        t.starts = Starts();
        t.use.assign(std::begin(LoadUseFrSuu), std::end(LoadUseFrSuu));
        t.now = glNowIndex;
        t.segment = glNowKukanNum;
        t.frames = glPlayListFrSuu;
        t.loaded = LoadedCount;
        // Only records in use are hashed; those behind the last segment may hold leftovers that no
        // edit has to restore.
        for (uint32_t k = 0; k < glKukanSuu; ++k) t.thumbnails.push_back(PixelHash(glhKukanBmpDC[k].hdc));
        t.totalFrames = Text(IDC_TOTAL_FRAMES);
        return t;
    }

    std::string a, b;
};

// Each undo returns the tables as they were just before its edit, position
// included.
TEST_F(UndoTest, RandomEditsUndoneAndRedoneReturnEveryTableExactly) {
    // The first drop makes the list non-empty, and deletes are made only with more than one
    // segment, so the modulo by glPlayListFrSuu below never divides by zero.
    Drop(a, 100);
    // The fixed seed gives the same edits on each run, so a failing step can be repeated.
    std::mt19937 random(7);
    std::vector<Tables> before, after;
    while (after.size() < 200) {
        // 0 to 4 cut, 5 to 7 delete, 8 and 9 drop a file. A delete drawn with a single segment
        // left becomes a drop.
        int what = int(random() % 10);
        std::function<void()> edit;
        if (what < 5) {
            MoveTo(uint32_t(random() % glPlayListFrSuu));
            edit = [] { Click(IDC_CUT); };
        } else if (what < 8 && glKukanSuu > 1) {
            MoveTo(glMarkPLIndex[random() % glKukanSuu]);
            edit = [] { Click(IDC_DELETE_SEGMENT); };
        } else if (glKukanSuu < 40) {
            std::string file = random() % 2 ? a : b;
            int32_t x = TimelineLeft + int32_t(random() % uint32_t(TimelineWidth));
            edit = [file, x] { Drop(file, x); };
        } else {
            continue;
        }
        // Taken after MoveTo, because an undo must also bring back the position the edit started
        // from.
        Tables was = Now();
        edit();
        if (Now() == was) continue; // refused: no step
        before.push_back(was);
        after.push_back(Now());
    }
    // The test and decrement in one expression visit the last index down to 0 without an unsigned
    // index running below zero.
    for (size_t i = before.size(); i-- > 0;) {
        ASSERT_TRUE(PlayListCanUndo());
        PlayListUndo();
        ASSERT_EQ(Now(), before[i]) << "undo of step " << i;
    }
    EXPECT_FALSE(PlayListCanUndo()) << "the first drop was the oldest of 201 steps and is forgotten";
    // A redo returns to where its undo was made: the position the next edit started from.
    for (size_t i = 0; i < after.size(); ++i) {
        PlayListRedo();
        // Moves between edits are not steps, so redo i ends at before[i + 1], the position already
        // moved for the next edit. The last step has no next edit and ends at after[i].
        ASSERT_EQ(Now(), i + 1 < after.size() ? before[i + 1] : after[i]) << "redo of step " << i;
    }
    EXPECT_FALSE(PlayListCanRedo());
}

TEST_F(UndoTest, UndoOfADeleteBringsTheHeldElementBackWithItsSound) {
    Drop(a, 100);
    // The stream's address is kept to tell an element that was held from one opened again.
    AviStream* sound = WaveStreamInPlace(0);
    ASSERT_NE(sound, nullptr);
    Click(IDC_DELETE_SEGMENT);
    EXPECT_EQ(LoadedCount, 0u);
    EXPECT_EQ(glKukanSuu, 0u);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(MainWnd, IDC_PLAY))) << "an empty play list has nothing to play";
    PlayListUndo();
    EXPECT_EQ(LoadedCount, 1u);
    // Three seconds at 30 fps give the 90 frames.
    EXPECT_EQ(Marks(), (std::vector<uint32_t>{0, 90}));
    EXPECT_EQ(WaveStreamInPlace(0), sound) << "held open, not loaded again";
    EXPECT_FALSE(ElementWaveBytes(0, 0, 4).empty());
    EXPECT_EQ(Text(IDC_NOW_FRAME), std::to_string(glNowIndex)) << "the read-out follows the restored position";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(MainWnd, IDC_PLAY)));
}

TEST_F(UndoTest, ANewEditAfterUndoForgetsTheRedoAndReleasesWhatOnlyItHeld) {
    Drop(a, 100);
    // Five pixels from the right end is close enough to the end mark for b to follow a without a
    // cut.
    Drop(b, TimelineLeft + TimelineWidth - 5);
    ASSERT_EQ(LoadedCount, 2u);
    PlayListUndo();
    EXPECT_EQ(LoadedCount, 1u);
    EXPECT_TRUE(ElementHeldForUndo(1)) << "a redo can bring the dropped file back";
    MoveTo(30);
    Click(IDC_CUT);
    EXPECT_FALSE(PlayListCanRedo());
    // The redo was the last thing that needed slot 1, so forgetting it also closes the file.
    EXPECT_FALSE(ElementHeldForUndo(1));
    EXPECT_EQ(LoadpAviFile[1], nullptr);
}

TEST_F(UndoTest, ARefusedCutMakesNoStep) {
    Drop(a, 100);
    // Index 0 is a mark, so the cut is ignored. Had it been recorded as a step, the undo would
    // take back that step and leave the dropped segment in place.
    MoveTo(0);
    Click(IDC_CUT);
    PlayListUndo();
    EXPECT_EQ(glKukanSuu, 0u) << "the one step was the drop";
}

} // namespace
