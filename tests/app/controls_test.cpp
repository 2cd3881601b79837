// The main window's controls as the user sees them after start-up.
#include <set>
#include <vector>

#include "app_fixture.h"

namespace {
// One row for each control. The rectangle is left, top, right, bottom, counted from the main
// window and not from the screen: control 1043 has left 2 although the window itself stands at x
// 40.
struct Expected {
    int32_t id;
    const char* cls;
    const char* caption;
    Rect rect;
    bool visible;
};

// Every control in creation order, as it stands in the narrow bar after
// start-up: the seven wide-only controls hidden, 1002/1003 moved to the bar.
const std::vector<Expected> kExpected = {
    {1000, "BUTTON", "区切る", {511, 252, 945, 296}, false},
    {1001, "STATIC", "現在のコマ", {895, 391, 957, 406}, true},
    {1002, "STATIC", "合計時間", {1110, 35, 1160, 50}, true},
    {1003, "EDIT", "", {1160, 35, 1254, 50}, true},
    {1004, "EDIT", "", {962, 390, 1015, 410}, true},
    {1005, "STATIC", "エレメント", {560, 150, 610, 162}, false},
    {1006, "EDIT", "", {819, 120, 857, 138}, false},
    {1007, "EDIT", "", {1121, 390, 1216, 410}, true},
    {1008, "STATIC", "現在のコマの時間", {1021, 394, 1119, 407}, true},
    {1009, "BUTTON", "ウィンドウを大きく", {433, 35, 556, 55}, true},
    {1010, "STATIC", "現在の動画ファイル", {561, 9, 665, 22}, false},
    {1011, "EDIT", "", {667, 8, 1145, 25}, false},
    {1012, "LISTBOX", "", {513, 224, 526, 247}, false},
    {1013, "EDIT", "", {708, 31, 1138, 50}, false},
    {1014, "STATIC", "保存ファイル名(拡張子なし)", {561, 35, 707, 50}, false},
    {1015, "BUTTON", "再生　＞", {559, 163, 627, 196}, true},
    {1016, "BUTTON", "停止　■", {644, 162, 702, 195}, true},
    {1017, "BUTTON", "再生前に戻す", {639, 202, 733, 225}, true},
    {1018, "BUTTON", "保存", {765, 161, 941, 239}, true},
    {1019, "BUTTON", "音と映像に分割(無劣化)", {964, 100, 1103, 130}, true},
    {1020, "BUTTON", "新しい保存先を追加", {778, 127, 926, 151}, true},
    {1021, "BUTTON", "高速再生", {552, 204, 630, 234}, true},
    {1022, "BUTTON", "1>", {456, 410, 494, 440}, true},
    {1023, "BUTTON", "<1", {410, 410, 450, 440}, true},
    {1024, "BUTTON", "100>", {659, 410, 696, 440}, true},
    {1025, "BUTTON", "<100", {177, 410, 218, 440}, true},
    {1026, "BUTTON", "分割保存(2区間→2つのファイルに）", {964, 179, 1177, 209}, true},
    {1027, "STATIC", "コマ指定移動", {55, 459, 129, 472}, true},
    {1028, "EDIT", "", {128, 456, 201, 474}, true},
    {1029, "BUTTON", "ＯＫ", {206, 454, 242, 474}, true},
    {1030, "BUTTON", "<10", {271, 410, 313, 440}, true},
    {1031, "BUTTON", "10>", {582, 410, 619, 440}, true},
    {1032, "BUTTON", "<5", {320, 410, 354, 440}, true},
    {1033, "BUTTON", "5>", {538, 410, 578, 440}, true},
    {1034, "BUTTON", "<50", {224, 410, 266, 440}, true},
    {1035, "BUTTON", "50>", {622, 410, 658, 440}, true},
    {1036, "BUTTON", "<500", {130, 410, 172, 440}, true},
    {1037, "BUTTON", "500>", {700, 410, 734, 440}, true},
    {1038, "BUTTON", "<1000", {87, 410, 128, 440}, true},
    {1039, "BUTTON", "1000>", {741, 410, 783, 440}, true},
    {1040, "BUTTON", "ドラッグ中は画面表示しない　（速く移動できます）", {160, 383, 429, 398}, true},
    {1041, "BUTTON", "<3", {363, 410, 404, 440}, true},
    {1042, "BUTTON", "3>", {499, 410, 536, 440}, true},
    {1043, "STATIC", "（‘ v‘）/1区間で最初がキーフレーム（完全な状態で保存されいるコマ）なら完全無劣化で処理が速いです", {2, 487, 543, 499}, true},
    {1044, "BUTTON", "次のキーフレームへ>", {459, 450, 586, 478}, true},
    {1045, "BUTTON", "<前のキーフレームへ", {314, 450, 441, 478}, true},
    {1046, "BUTTON", "最後のコマへ", {800, 410, 881, 440}, true},
    {1047, "BUTTON", "最初のコマへ", {4, 410, 81, 440}, true},
    {1048, "BUTTON", "無音にする(無劣化)", {964, 141, 1079, 171}, true},
    {1049, "STATIC", "総コマ数", {904, 415, 954, 430}, true},
    {1050, "EDIT", "", {961, 415, 1014, 435}, true},
    {1051, "STATIC", "現在のコマから後の時間", {985, 473, 1117, 488}, false},
    {1052, "EDIT", "", {1125, 473, 1217, 493}, true},
    {1053, "STATIC", "↓★この列は1つの動画まるごと処理です。", {963, 76, 1193, 92}, true},
    {1054, "STATIC", "（‘ v‘）/困ったときは右クリックしてください。", {575, 481, 803, 497}, true},
    {1055, "BUTTON", "削除　（ピンク色の区間を）", {984, 254, 1157, 295}, true},
    {1056, "STATIC", "★？コマ＝約1秒", {692, 456, 799, 473}, true},
    {1057, "STATIC", "↑ドラッグして動かせます", {8, 387, 150, 400}, true},
    {1058, "STATIC", "無音にするとファイルを小さくできます。音が聞こえない動画でも可能。", {1084, 135, 1207, 174}, true},
    {1059, "STATIC", "保存先", {560, 58, 601, 73}, false},
    {1060, "LISTBOX", "", {602, 57, 944, 123}, true},
    {1061, "BUTTON", "選択された保存先を削除", {610, 128, 752, 150}, true},
};

bool SameRect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}

// Walks the child windows and the table in step, so a control added, dropped or created in another
// order shifts every later row. The size is asserted first because the loop indexes both lists
// with the same i.
TEST_F(AppRun, MainWindowHasTheSixtyTwoControlsInOrder) {
    ASSERT_TRUE(Start());
    std::vector<WindowId> children = ChildWindows(MainWnd);
    ASSERT_EQ(children.size(), kExpected.size());
    for (size_t i = 0; i < kExpected.size(); ++i) {
        const Expected& e = kExpected[i];
        // SameRect and the visibility check report only true or false, so the trace is what names
        // the control in a failure.
        SCOPED_TRACE(e.id);
        WindowId c = children[i];
        EXPECT_EQ(GetDlgCtrlID(c), e.id);
        EXPECT_EQ(GetWindowClassName(c), e.cls);
        // These two edits stand beside the labels for total time (1002) and total frames (1049).
        // Their empty captions in the table are placeholders that are not compared.
        if (e.id != 1050 && e.id != 1003) {
            EXPECT_EQ(GetWindowText(c), e.caption);
        }
        EXPECT_TRUE(SameRect(GetWindowRect(c), e.rect));
        EXPECT_EQ(IsWindowVisible(c), e.visible);
    }
}

TEST_F(AppRun, StylesOfTheSpecialControls) {
    ASSERT_TRUE(Start());
    // Each check masks out the one bit it is about, so other style bits may change freely.
    EXPECT_TRUE(GetControlStyle(Ctl(1040)) & CTL_CHECKBOX);
    EXPECT_TRUE(GetControlStyle(Ctl(1013)) & CTL_MULTILINE);
    for (int32_t list : {1012, 1060}) {
        uint32_t st = GetControlStyle(Ctl(list));
        // All three bits must be set. The sorted one matters to callers: an added entry need not
        // land at the end of the list.
        EXPECT_TRUE((st & CTL_SORTED) && (st & CTL_NOTIFY) && (st & CTL_VSCROLL)) << list;
    }
    // These nine are all the EDIT rows of kExpected, so a new edit control belongs in both places.
    for (int32_t edit : {1003, 1004, 1006, 1007, 1011, 1013, 1028, 1050, 1052})
        EXPECT_TRUE(GetControlStyle(Ctl(edit)) & CTL_SUNKEN) << edit;
}

// The controls off at start-up are exactly those the groups switch: with
// nothing loaded there is nothing to play, step through, cut, delete or save.
TEST_F(AppRun, ControlGroupsSwitchExactlyTheControlsOffAtStartUp) {
    ASSERT_TRUE(Start());
    std::set<int32_t> off, on;
    // Splits the controls by their state in the running program. The two id lists below are
    // samples of that split, while the loops after them check every child window against it.
    for (WindowId c : ChildWindows(MainWnd)) (IsWindowEnabled(c) ? on : off).insert(GetDlgCtrlID(c));
    for (int32_t id : {1000, 1015, 1016, 1017, 1018, 1021, 1022, 1023, 1026, 1029, 1044, 1045, 1046, 1047, 1055})
        EXPECT_TRUE(off.count(id)) << id;
    for (int32_t id : {1003, 1009, 1020, 1028, 1060, 1061}) EXPECT_TRUE(on.count(id)) << id;

    EnableControlGroups(true);
    const std::set<int32_t> needSound = {1019, 1048}; // no sound loaded
    for (WindowId c : ChildWindows(MainWnd)) {
        int32_t id = GetDlgCtrlID(c);
        // A control must be enabled if it was on at start-up, or if it was off and does not need
        // sound. So 1018 goes on, 1019 stays off, and 1003 is not touched.
        EXPECT_EQ(IsWindowEnabled(c), on.count(id) || (off.count(id) && !needSound.count(id))) << id;
    }
    EnableControlGroups(false);
    // Switching off must lead back to exactly the start-up split: nothing from the on set is lost,
    // and nothing from the off set stays enabled.
    for (WindowId c : ChildWindows(MainWnd)) EXPECT_EQ(IsWindowEnabled(c), on.count(GetDlgCtrlID(c)) > 0);
}

TEST_F(AppRun, SaveGroupKeepsSoundButtonsOffWithoutSound) {
    ASSERT_TRUE(Start());
    // Called directly with no video loaded, so the missing sound is the only thing that can hold
    // buttons back. 1018 and 1026 follow the argument; 1019 and 1048 do not.
    EnableSaveButtons(true);
    EXPECT_TRUE(IsWindowEnabled(Ctl(1018)));
    EXPECT_TRUE(IsWindowEnabled(Ctl(1026)));
    EXPECT_FALSE(IsWindowEnabled(Ctl(1019)));
    EXPECT_FALSE(IsWindowEnabled(Ctl(1048)));
}

// The calls are counted, and the cursor goes away only with the End that matches the first Set.
// The depth runs 1, 2, 1 (still shown), 0 (hidden).
TEST_F(AppRun, WaitCursorNests) {
    ASSERT_TRUE(Start());
    WaitCursorSet();
    WaitCursorSet();
    WaitCursorEnd();
    EXPECT_TRUE(WaitCursorShown(MainWnd));
    WaitCursorEnd();
    EXPECT_FALSE(WaitCursorShown(MainWnd));
    // One End too many is counted as well and takes the depth to -1. The next Set brings it to 0
    // and must show the cursor, although the same depth 0 meant hidden after an End. Depth alone
    // therefore does not tell whether the cursor is shown.
    WaitCursorEnd();
    EXPECT_EQ(WaitCursorDepth, -1);
    WaitCursorSet();
    EXPECT_TRUE(WaitCursorShown(MainWnd));
    EXPECT_EQ(WaitCursorDepth, 0);
}
