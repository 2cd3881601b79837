// Every text of the main window, in both layouts, and of the destination
// window fits its control in the control's own font: no glyph cut at the
// bottom or side, no line wrapped away.
#include "app_real/real_app.h"
#include "destinations/destinations.h"

namespace {

// What the program writes into its edits once a video is loaded.
struct EditText {
    int32_t id;
    const char* text;
};
// Filled-in samples for edits of the main window, since an empty edit leaves no ink to measure.
// The Japanese names mix full-width and ASCII glyphs.
constexpr EditText kEditTexts[] = {
    {1003, "00h12m34s56"}, {1004, "123456"}, {1007, "00h12m34s56"}, {1011, "/home/録画/ゲーム実況(1).avi"},
    {1013, "ゲーム実況(1)_編集"}, {1028, "123456"}, {1050, "123456"}, {1052, "00h12m34s56"},
};

// A rectangle with reversed edges counts as empty too, not just one of zero size.
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Compares the box around the drawn glyphs with the room the control has for text; touching an
// edge still fits. A failed query ends only this call, so a caller's loop goes on to the next
// control.
void ExpectTextFits(WindowId control, const std::string& where) {
    NativeWidgetState s;
    ASSERT_TRUE(QueryNativeWidget(control, s)) << where;
    // Hidden controls and controls without drawn text pass unchecked, so a caller has to make sure
    // that the window it means to test is showing.
    if (!s.visible || Empty(s.textInk)) return;
    const Rect& room = s.textRoom;
    const Rect& ink = s.textInk;
    std::string what = where + " \"" + s.text + "\"";
    EXPECT_GE(ink.left, room.left) << what << " is cut at the left";
    EXPECT_LE(ink.right, room.right) << what << " runs " << ink.right - room.right << " px past the right";
    EXPECT_GE(ink.top, room.top) << what << " is cut at the top";
    EXPECT_LE(ink.bottom, room.bottom) << what << " needs " << ink.bottom - room.top << " px of "
                                       << room.bottom - room.top << " rows";
}

void ExpectEveryTextFits(const char* layout) {
    for (int32_t i = 0; i < kMainControlCount; ++i) {
        int32_t id = kMainControls[i].id;
        ExpectTextFits(GetDlgItem(MainWnd, id), std::string(layout) + " " + std::to_string(id));
    }
}

} // namespace

TEST_F(RealApp, EveryTextFitsItsControlInBothLayouts) {
    ASSERT_TRUE(AppStartup());
    // The texts are set once, before the first check, and are still in place when the wide layout
    // is measured.
    for (const EditText& e : kEditTexts) SetWindowText(GetDlgItem(MainWnd, e.id), e.text);
    for (int i = 0; i < 20; ++i) PumpMessages();
    // Without this check a wrong starting layout would be measured under the wrong name, and the
    // click below would switch the other way.
    ASSERT_TRUE(glNarrowMode);
    ExpectEveryTextFits("narrow");
    ClickControl(GetDlgItem(MainWnd, 1009));
    for (int i = 0; i < 20; ++i) PumpMessages();
    ASSERT_FALSE(glNarrowMode);
    ExpectEveryTextFits("wide");
}

TEST_F(RealApp, EveryTextFitsTheDestinationWindow) {
    ASSERT_TRUE(AppStartup());
    ClickControl(GetDlgItem(MainWnd, 1009));
    ClickControl(GetDlgItem(MainWnd, 1020));
    SetWindowText(GetDlgItem(HozonWnd, IDC_HOZON_PATH), "/home/録画/ゲーム実況");
    for (int i = 0; i < 20; ++i) PumpMessages();
    // The text check skips hidden controls, so with this window closed the loop below could pass
    // without measuring anything.
    ASSERT_TRUE(IsWindowVisible(HozonWnd));
    for (int32_t id : {IDC_HOZON_PATH, IDC_HOZON_DESKTOP, IDC_HOZON_OK, IDC_HOZON_HINT})
        ExpectTextFits(GetDlgItem(HozonWnd, id), "destination " + std::to_string(id));
}
