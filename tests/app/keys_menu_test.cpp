// The key list and the undo items of the context menu, on the headless backend.
#include "app/app_fixture.h"
#include "project/editing.h"

namespace {

// Keeps a copy of the items, which are handed over only while the menu is being answered.
std::vector<MenuItem> gShownMenu;

TEST_F(AppRun, F1ShowsTheHelpWithEveryKey) {
    ASSERT_TRUE(Start());
    // Leaves only what F1 brings up, so that entry 0 is the help.
    ClearShownMessageBoxes();
    ASSERT_TRUE(PressKey(MainWnd, VK_F1, 0));
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    const std::string& text = ShownMessageBoxes()[0].text;
    EXPECT_EQ(ShownMessageBoxes()[0].caption, "使い方とバージョン");
    for (const char* key : {"Shift + ←", "Ctrl + ←", "PageUp", "Home", "Space", "Delete", "Ctrl + Z", "Ctrl + Y",
                            "Ctrl + S", "Ctrl + Q", "F1"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
}

TEST_F(AppRun, TheUndoItemsAreGreyWhileThereIsNothingToUndo) {
    ASSERT_TRUE(Start());
    SetMenuAnswer([](const std::vector<MenuItem>& items) {
        gShownMenu = items;
        // Answering 0 picks no command, so the menu is only looked at.
        return 0;
    });
    // Sent and not posted: the menu has been answered by the time the call returns, and no pump is
    // needed.
    SendMessage(MainWnd, WM_RBUTTONDOWN, 0, 0);
    SetMenuAnswer(nullptr);
    ASSERT_GE(gShownMenu.size(), 6u);
    EXPECT_EQ(gShownMenu[0].command, IDM_DELETE_SEGMENT) << "the three segment commands stay first";
    bool sawUndo = false, sawRedo = false;
    for (const MenuItem& item : gShownMenu) {
        // Stays false both when the item is enabled and when it is missing, so either case fails
        // below.
        if (item.command == IDM_UNDO) sawUndo = item.disabled;
        if (item.command == IDM_REDO) sawRedo = item.disabled;
    }
    EXPECT_TRUE(sawUndo);
    EXPECT_TRUE(sawRedo);
}

TEST_F(AppRun, CtrlQClosesTheWindow) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PressKey(MainWnd, 'Q', KEYMOD_CTRL));
    PumpMessages();
    EXPECT_TRUE(QuitPosted());
}

} // namespace
