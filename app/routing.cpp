// Which handler each control's click runs.
#include <iterator>

#include "app/app.h"
#include "destinations/destinations.h"
#include "export/export.h"
#include "playback/playback.h"
#include "project/editing.h"

// Pairs the main window's buttons with the functions their clicks run. RouteCommand searches this
// table first and the step table after it, and the first match wins, so a number belongs in one
// row only.
const CommandRoute kCommandRoutes[] = {
    {IDC_CUT, KukanCut},
    {IDC_WND_MODE, SwitchWndMode},
    {IDC_PLAY, MainWnd_CommandButton5_Click},
    {IDC_STOP, PlayStop},
    {IDC_BACK_TO_START, PlayBackToStart},
    {IDC_ADD_DEST, ShowHozonWindow},
    {IDC_FAST_PREVIEW, FastPreviewStart},
    {IDC_JUMP_OK, JumpToTypedFrame},
    {IDC_NO_DRAW_DRAG, NoDrawCheckClicked},
    {IDC_NEXT_KEY, NextKeyFrame},
    {IDC_PREV_KEY, PrevKeyFrame},
    {IDC_LAST_FRAME, LastFrame},
    {IDC_FIRST_FRAME, FirstFrame},
    {IDC_DELETE_SEGMENT, KukanDelete},
    {IDC_DEST_DELETE, HozonSakiListDelete},
    {IDC_SAVE, SaveButtonClick},
    {IDC_MUTE, MuteButtonClick},
    {IDC_SPLIT_AV, SplitAvButtonClick},
    {IDC_SPLIT_SAVE, SplitSaveButtonClick},
};
// The header declares the table without a size, so RouteCommand needs this count to loop over it.
const int32_t kCommandRouteCount = static_cast<int32_t>(std::size(kCommandRoutes));

// The sign gives the direction: 1023, captioned "<1", holds -1 and 1022 holds 1.
const StepRoute kStepRoutes[16] = {
    {1038, -1000}, {1036, -500}, {1025, -100}, {1034, -50}, {1030, -10}, {1032, -5}, {1041, -3}, {1023, -1},
    {1022, 1},     {1042, 3},    {1033, 5},    {1031, 10},  {1035, 50},  {1024, 100}, {1037, 500}, {1039, 1000},
};
