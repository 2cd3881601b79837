// Start-up: single instance, audio devices, program-wide values, surfaces,
// folders and the two top-level windows; then the message loop.
#include <string>

#include "app/app.h"
#include "export/export.h"
#include "destinations/destinations.h"
#include "display/display.h"
#include "export/export.h"
#include "platform/audio.h"
#include "platform/graphics.h"
#include "platform/system.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/project.h"

namespace {
// Brings the program up in a fixed order, then runs the message loop until the quit message.
// AppStartup sets the shell's pointers, fonts, sizes and folders before CreateWindows, because
// creating the main window runs RunPostCreateSteps from WM_CREATE, and those steps already use
// them. AppMain starts the loop only when AppStartup returns true.
constexpr const char* kInstanceName = "Dsapbi203dap";
constexpr const char* kMainTitle =
    "ZelkamEdit（動画専用です。なるべく画質を落とさず編集できるソフトです。ただし、複雑な編集は上手くいかないことがあります。"
    "ご了承ください。）(元のファイルはそのまま残ります)";
constexpr Color kMainBrush = Rgb(0, 222, 222);
constexpr Color kFaceBrush = Rgb(240, 240, 240);

void SetProgramValues() {
    int32_t w = VirtualScreenWidth();
    // On a screen 1920 wide the window gets 1820 and the timeline 1790.
    glMainWndWidth = w - 100;
    glMainWndHeight = 550;
    glBuhinFolder = CurrentDirectory() + "/部品";
    TimelineWidth = glMainWndWidth - 30;
    FramesPerPixel = 1.0f;
    TimelineLeft = 10;
    TimelineTop = 300;
    PosMarkerX = TimelineLeft;
    // With the timeline at 300 this gives 354.
    PosMarkerY = TimelineTop + 44 + 5 * 2;
    PosMarkerWidth = 20;
    PosMarkerHeight = 30;
    glMarkSuu = 1;
}

void MakeThumbnailSurfaces() {
    for (uint32_t k = 0; k < kMaxKukan; ++k) {
        // The halftone flag is set only on a surface that was made; a failed one is passed over
        // and start-up goes on.
        if (CreateFileMapDC(glhKukanBmpDC[k], "glhKukanBmpDC ZelkamEdit", k, 400, 277, 32))
            glhKukanBmpDC[k].hdc->halftone = true;
    }
}

// False when the program is to end: a box has told the user why.
bool CheckAudioDevices() {
    glWaveSamplesPerSec = 44100;
    glWaveBitsPerSample = 16;
    if (AudioInputDeviceCount() == 0) {
        ReportAudioDevices();
        MessageBox(0,
                   "音声入力デバイスがありません。\r\nどこかのサイトから「ステレオミキサー」をダウンロード＆インストールしてください。<(;_ _)>",
                   "（；‘ v‘）/音声入力デバイスがありません。", MB_OK | MB_TOPMOST);
        return false;
    }
    int32_t n = AudioOutputDeviceCount();
    if (n == 0) {
        ReportAudioDevices();
        MessageBox(0, "音声出力デバイスがありません。<(;_ _)>", "（；‘ v‘）/音声出力デバイスがありません。", MB_OK | MB_TOPMOST);
        return false;
    }
    // The count is one past the last device index, so this value remains only if no device gives
    // its name. The loop then takes the first device that does, and shows a box for each one it
    // passes over.
    glWaveOutDevice = static_cast<uint32_t>(n);
    for (int32_t i = 0; i < n; ++i) {
        std::string name;
        if (AudioOutputDeviceName(i, name)) {
            glWaveOutDevice = static_cast<uint32_t>(i);
            break;
        }
        MessageBox(0, name, "出力デバイスがありません", MB_OK | MB_TOPMOST);
    }
    return true;
}

void CreateWindows() {
    CreateTopLevelWindow({.className = "NORMAL0",
                          .title = kMainTitle,
                          .x = 100,
                          .y = 100,
                          .width = 1223,
                          .height = 548,
                          .visible = true,
                          .acceptsDrops = true,
                          .background = kMainBrush,
                          .programIcon = true,
                          .proc = MainWndProc});
    // The destination window's procedure keeps its own handle in HozonWnd.
    CreateTopLevelWindow({.className = kHozonWndClass,
                          .title = kHozonWndTitle,
                          .x = 120,
                          .y = 120,
                          .width = kHozonWndWidth,
                          .height = kHozonWndHeight,
                          .visible = false,
                          .acceptsDrops = true,
                          .background = kFaceBrush,
                          .proc = HozonWndProc});
    // Has to follow the second creation, since the destination window does not exist before it.
    HozonWndShowIfPending();
}
}

void RunPostCreateSteps() {
    DestinationsStartupLoad();
    StayAfterSaveLoad();
    RemoveSaveLeftovers();
    // Replaces the size given at creation with the one worked out from the screen. It must precede
    // SwitchWndMode, which records this rectangle as the wide layout's size.
    MoveWindow(MainWnd, 40, 100, glMainWndWidth, glMainWndHeight, true);
    CreateFileMapDC(glMainWndMemDC, "MainWndMemDC ZelkamEdit", 0, glMainWndWidth, glMainWndHeight, 32);
    glPromptFont = CreateUiFont(-25, 700, "Ｓｙｓｔｅｍ");
    // AppStartup has set glNarrowMode to false, so this switch enters the narrow bar: the program
    // starts in that layout.
    SwitchWndMode();
    EnableControlGroups(false);
}

bool AppStartup() {
    // Set before any window exists, because the calls in RunPostCreateSteps would otherwise do
    // nothing.
    glEnableControlGroupsProc = MainWndEnableGroups;
    glSwitchWndModeProc = MainWndSwitchMode;
    ProjectReset();
    glNarrowMode = false;
    WaitCursorDepth = 0;
    NoDrawWhileDrag = 0;
    glControlFont = CreateUiFont(-12, 400, "ＭＳ Ｐゴシック");
    glDestFont = CreateUiFont(-12, 400, "ＭＳ Ｐゴシック");
    // A second start leaves here, before it creates folders or reaches RemoveSaveLeftovers.
    if (!AcquireInstanceLock(kInstanceName)) return false;
    SetProgramValues();
    MakeThumbnailSurfaces();
    MaxFps = 60.0f;
    glHozonSakiPath.clear();
    DesktopFolder(glHozonSakiPath);
    CreateFolder(kSettingsFolder);
    LoadVerifySetting();
    CreateFolder(kFileMapFolder);
    if (!CheckAudioDevices()) return false;
    CreateWindows();
    return true;
}

int AppMain(const std::vector<std::string>& files) {
    if (!AppStartup()) {
        if (!files.empty()) HandFilesToInstance(kInstanceName, files);
        return 0;
    }
    // MainWnd is valid here because WM_CREATE was handled inside AppStartup.
    AcceptHandedFiles(kInstanceName, MainWnd);
    if (!files.empty()) PostOpenFiles(MainWnd, files);
    RunMessageLoop();
    return 0;
}
