// Keys pressed in the real Qt window reach the commands whatever control has
// the focus, except an edit box, which keeps them for typing.
#include <functional>

#include "app_real/real_app.h"
#include "playback/playback.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

// One key press and the condition that must hold after it; the condition reads the program's
// globals when it is called, not when the table is built.
struct KeyCase {
    const char* name;
    uint32_t key;
    uint32_t modifiers;
    uint32_t from;                              // play-list index before the key
    std::function<bool()> done;                 // what the key must have done
};

class RealKeys : public RealApp {
protected:
    // The base SetUp comes first because it makes the folder the clip is written to and starts the
    // platform. The later tests rely on the result: 300 frames in one segment, in the wide layout.
    void SetUp() override {
        RealApp::SetUp();
        clip = dir + "/keys.avi";
        // Key frames every 25 frames, 300 frames.
        ASSERT_EQ(std::system(("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=160x120:rate=30 -t 10 "
                               "-c:v mpeg4 -g 25 -bf 0 '" + clip + "'").c_str()),
                  0);
        ASSERT_TRUE(AppStartup());
        ClickControl(GetDlgItem(MainWnd, IDC_WND_MODE));
        PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {clip}, Point{700, 200}), 0);
        PumpMessages();
        ASSERT_EQ(glKukanSuu, 1u);
    }
    static void At(uint32_t index) {
        GoToPlayListIndex(index);
        PumpMessages();
    }
    // Sends the key through the window rather than calling the command, then pumps several rounds
    // so that messages posted while handling it are also dealt with.
    static void Press(uint32_t key, uint32_t modifiers = 0) {
        ASSERT_TRUE(PressKey(MainWnd, key, modifiers));
        for (int i = 0; i < 5; ++i) PumpMessages();
    }
    std::string clip;
};

// The cases share one project and must stay in this order. C cuts at 120, Ctrl+Z joins the two
// segments, Ctrl+Shift+Z cuts again, and Delete at 10 removes the first 120 frames, leaving 180.
// Ctrl+Y then has nothing to redo and must change nothing. The Ctrl+arrow cases go to the
// neighbouring key frames: from 110 to 125 or 100.
TEST_F(RealKeys, EachKeyRunsItsCommand) {
    const KeyCase cases[] = {
        {"Right", VK_RIGHT, 0, 100, [] { return glNowIndex == 101; }},
        {"Left", VK_LEFT, 0, 100, [] { return glNowIndex == 99; }},
        {"Shift+Right", VK_RIGHT, KEYMOD_SHIFT, 100, [] { return glNowIndex == 110; }},
        {"Shift+Left", VK_LEFT, KEYMOD_SHIFT, 100, [] { return glNowIndex == 90; }},
        {"Ctrl+Right", VK_RIGHT, KEYMOD_CTRL, 110, [] { return glNowIndex == 125; }},
        {"Ctrl+Left", VK_LEFT, KEYMOD_CTRL, 110, [] { return glNowIndex == 100; }},
        {"PageDown", VK_NEXT, 0, 100, [] { return glNowIndex == 200; }},
        {"PageUp", VK_PRIOR, 0, 150, [] { return glNowIndex == 50; }},
        {"Home", VK_HOME, 0, 150, [] { return glNowIndex == 0; }},
        {"End", VK_END, 0, 150, [] { return glNowIndex + 1 >= glPlayListFrSuu; }},
        {"C", 'C', 0, 120, [] { return glKukanSuu == 2 && glMarkPLIndex[1] == 120; }},
        {"Ctrl+Z", 'Z', KEYMOD_CTRL, 50, [] { return glKukanSuu == 1; }},
        {"Ctrl+Shift+Z", 'Z', KEYMOD_CTRL | KEYMOD_SHIFT, 50, [] { return glKukanSuu == 2; }},
        {"Delete", VK_DELETE, 0, 10, [] { return glKukanSuu == 1 && glPlayListFrSuu == 180; }},
        {"Ctrl+Y", 'Y', KEYMOD_CTRL, 10, [] { return glKukanSuu == 1 && glPlayListFrSuu == 180; }},
        {"Space plays", VK_SPACE, 0, 10, [] { return glPlaying != 0; }},
        {"Space stops", VK_SPACE, 0, 10, [] { return glPlaying == 0; }},
    };
    for (const KeyCase& c : cases) {
        // Playback from one Space case has to be still running when the next one presses Space, so
        // the position is not set in between.
        if (glPlaying == 0) At(c.from);
        Press(c.key, c.modifiers);
        EXPECT_TRUE(c.done()) << c.name << ": now at " << glNowIndex << ", " << glKukanSuu << " segments";
    }
}

// Undo takes back one step at a time: the first Ctrl+Z restores the 120 deleted frames but keeps
// the cut, hence 300 frames in 2 segments. Ctrl+Y repeats the deletion.
TEST_F(RealKeys, UndoAfterDeleteAndRedoComeBackThroughTheKeys) {
    At(120);
    Press('C');
    At(10);
    Press(VK_DELETE);
    ASSERT_EQ(glPlayListFrSuu, 180u);
    Press('Z', KEYMOD_CTRL);
    EXPECT_EQ(glPlayListFrSuu, 300u);
    EXPECT_EQ(glKukanSuu, 2u);
    Press('Y', KEYMOD_CTRL);
    EXPECT_EQ(glPlayListFrSuu, 180u);
}

TEST_F(RealKeys, AFocusedEditKeepsTheKeysForTyping) {
    WindowId edit = GetDlgItem(MainWnd, IDC_JUMP_FRAME);
    At(100);
    SetFocus(edit);
    // The focus change has to be processed before the key arrives, or the key could still go to
    // the previous control.
    PumpMessages();
    Press(VK_RIGHT);
    Press('C');
    EXPECT_EQ(glNowIndex, 100u);
    EXPECT_EQ(glKukanSuu, 1u) << "C typed into the box does not cut";
    // The same Right key now steps from 100 to 101, which shows that the edit's focus, and not a
    // dead key path, held it back above.
    SetFocus(GetDlgItem(MainWnd, IDC_CUT));
    PumpMessages();
    Press(VK_RIGHT);
    EXPECT_EQ(glNowIndex, 101u) << "a focused button passes the keys on";
}

} // namespace
