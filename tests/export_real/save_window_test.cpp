// A long save in the real Qt window on an X server (Xvfb): the window keeps
// painting while the save runs (the progress moves, a region another window
// covered comes back), and a cancel or a close leaves nothing behind.
// The save is slowed by a hook at its progress steps, which also takes the
// screenshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/shell.h"
#include "export/export.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"
#include "support/outside_tools.h"
#include "support/play_list_state.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScreenW = 1600, kScreenH = 1200;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool OnPath(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// One X server for the whole program: Qt is set up once per process.
struct XServer : ::testing::Environment {
    pid_t pid = 0;
    std::string dir;
    void SetUp() override {
        if (!OnPath("Xvfb") || !OnPath("import") || !OnPath("ffmpeg")) return;
        dir = MakeWorkDir("zk-savex");
        const std::string number = dir + "/display";
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // the server goes with the tests, however they end
            const std::string size = std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
            FILE* out = fopen(number.c_str(), "w");
            dup2(fileno(out), 3);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", size.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100 && ReadText(number).empty(); ++i) SleepMs(50);
        if (ReadText(number).empty()) return;
        setenv("DISPLAY", (":" + std::to_string(std::atoi(ReadText(number).c_str()))).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) RemoveWorkDir(dir);
    }
    bool Running() const { return pid > 0 && std::getenv("DISPLAY") && std::string(std::getenv("QT_QPA_PLATFORM")) == "xcb"; }
};
XServer* gX = static_cast<XServer*>(::testing::AddGlobalTestEnvironment(new XServer));

// The X screen as RGB rows.
struct Shot {
    std::string rgb;
    uint32_t At(int x, int y) const {
        const size_t i = (size_t(y) * kScreenW + size_t(x)) * 3;
        return uint32_t(uint8_t(rgb[i])) << 16 | uint32_t(uint8_t(rgb[i + 1])) << 8 | uint8_t(rgb[i + 2]);
    }
    // Pixels of the screen rectangle that differ between the two shots.
    int Differing(const Shot& other, Rect r) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += At(x, y) != other.At(x, y);
        return n;
    }
    int Count(Rect r, uint32_t color) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += At(x, y) == color;
        return n;
    }
};

// Only the save pumps the window: a screenshot shows what it let paint.
Shot Screen() {
    const std::string path = gX->dir + "/shot.rgb";
    std::system(("import -window root -depth 8 'rgb:" + path + "' 2>/dev/null").c_str());
    return Shot{ReadText(path)};
}

// A client rectangle of the main window on the screen.
Rect OnScreen(Rect client) {
    NativeWidgetState w;
    QueryNativeWidget(MainWnd, w);
    return {w.rect.left + client.left, w.rect.top + client.top, w.rect.left + client.right, w.rect.top + client.bottom};
}

constexpr Rect kProgressBox{30, 110, 410, 170};
constexpr Rect kTimeline{10, 300, 1000, 380};
constexpr Rect kCovered{0, 60, 500, 300}; // frame view and progress box
constexpr Color kCoverColor = Rgb(0, 200, 0);

struct Seen {
    Shot early, later, covered, uncovered;
    bool coverShown = false, coverGone = false;
} gSeen;
WindowId gCover = 0;

intptr_t CoverProc(WindowId w, uint32_t m, uintptr_t wp, intptr_t lp) { return DefWindowProc(w, m, wp, lp); }

// What the user does and sees while the save runs, by progress step: two
// screenshots of the progress, then a window over the frame view and the
// box that goes again once it showed, then `gAtTheEnd` (a cancel, a close).
enum class Cover { None, Shown, Gone, Back };
Cover gCoverState = Cover::None;
void (*gAtTheEnd)() = nullptr;
bool gWatchPainting = false;
bool gEnded = false;

void CoverTheView(Rect r) {
    TopLevelDesc d;
    d.className = "Cover";
    d.title = "Cover";
    d.x = r.left;
    d.y = r.top;
    d.width = r.right - r.left;
    d.height = r.bottom - r.top;
    d.visible = true;
    d.background = kCoverColor;
    d.proc = CoverProc;
    gCover = CreateTopLevelWindow(d);
    gCoverState = Cover::Shown;
}

void WatchCover(uint64_t step) {
    const Rect covered = OnScreen(kCovered);
    if (step == 70) CoverTheView(covered);
    if (step < 70 || step % 5 != 0 || gCoverState == Cover::None || gCoverState == Cover::Back) return;
    Shot s = Screen();
    const int green = s.Count(covered, kCoverColor);
    if (gCoverState == Cover::Shown && green > 1000) {
        gSeen.covered = s;
        gSeen.coverShown = true;
        DestroyWindow(gCover);
        gCoverState = Cover::Gone;
    } else if (gCoverState == Cover::Gone && green == 0) {
        gSeen.uncovered = s;
        gSeen.coverGone = true;
        gCoverState = Cover::Back;
    }
}

void WatchTheSave(uint64_t step) {
    SleepMs(5);
    const bool watched = !gWatchPainting || gCoverState == Cover::Back || step >= 260;
    if (step >= 100 && watched && gAtTheEnd && !gEnded) {
        gEnded = true;
        gAtTheEnd();
    }
    if (!gWatchPainting) return;
    if (step == 10) gSeen.early = Screen();
    if (step == 60) gSeen.later = Screen();
    WatchCover(step);
}

class SaveWindow : public ::testing::Test {
protected:
    std::string dir, previous;
    void SetUp() override {
        if (!gX->Running()) GTEST_SKIP() << "Xvfb, import or ffmpeg is missing";
        dir = MakeWorkDir("zk-savewin");
        fs::create_directories(dir + "/Desktop");
        setenv("HOME", dir.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        previous = fs::current_path().string();
        fs::current_path(dir);
        // 300 frames and one key frame: a cut at 20 re-encodes 280 frames first.
        const std::string clip = dir + "/long.avi";
        ASSERT_EQ(std::system(("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=320x240:rate=30 -t 10 "
                               "-c:v mpeg4 -g 1000 -bf 0 '" + clip + "'").c_str()),
                  0);
        PlatformOptions o;
        o.backend = Backend::Real;
        o.lockFolder = dir;
        PlatformInit(o);
        ASSERT_TRUE(AppStartup());
        ClickControl(GetDlgItem(MainWnd, IDC_WND_MODE));
        PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {clip}, Point{700, 200}), 0);
        PumpMessages();
        ASSERT_EQ(glKukanSuu, 1u);
        glNowIndex = 20;
        ResolvePlayListIndex();
        KukanCut();
        ASSERT_EQ(glKukanSuu, 2u);
        for (int i = 0; i < 5; ++i) PumpMessages();
        gSeen = Seen{};
        gCoverState = Cover::None;
        gEnded = false;
        SetSaveProgressDelay(0);
        SetSaveStepHook(WatchTheSave);
    }
    void TearDown() override {
        if (dir.empty()) return;
        SetSaveStepHook(nullptr);
        SetSaveProgressDelay(500);
        SetMessageBoxAnswer(nullptr);
        gAtTheEnd = nullptr;
        gWatchPainting = false;
        if (gCoverState == Cover::Shown) DestroyWindow(gCover);
        if (MainWnd && !QuitPosted()) {
            PostMessage(MainWnd, WM_CLOSE, 0, 0);
            PumpMessages();
        }
        PlatformShutdown();
        fs::current_path(previous);
        RemoveWorkDir(dir);
    }
    std::vector<std::string> Saved() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir + "/Desktop")) names.push_back(e.path().filename().string());
        return names;
    }
};

// One program for both: Qt's nested loops end at once after a program of
// this process has quit.
TEST_F(SaveWindow, ALongSaveKeepsPaintingItsCancelLeavesNothingAndClosingAsksFirst) {
    const PlayListState before = PlayListStateNow();
    gWatchPainting = true;
    gAtTheEnd = [] { ClickControl(GetDlgItem(MainWnd, kSaveCancelId)); };
    ASSERT_TRUE(ClickControl(GetDlgItem(MainWnd, IDC_SAVE)));
    PumpMessages();
    gWatchPainting = false;
    const Rect box = OnScreen(kProgressBox);
    ASSERT_EQ(gSeen.early.rgb.size(), size_t(kScreenW) * kScreenH * 3);
    EXPECT_EQ(gSeen.early.At(box.left, box.top), 0x5A5A5Au) << "no progress box on the screen";
    EXPECT_GT(gSeen.later.Differing(gSeen.early, box), 50) << "the progress did not move on the screen";
    EXPECT_EQ(gSeen.later.Differing(gSeen.early, OnScreen(kTimeline)), 0);
    EXPECT_TRUE(gSeen.coverShown) << "the covering window never showed";
    EXPECT_TRUE(gSeen.coverGone) << "the region the other window covered was not painted again";
    EXPECT_EQ(gSeen.uncovered.At(box.left, box.top), 0x5A5A5Au);
    EXPECT_EQ(glLastSaveOutcome, SaveOutcome::Cancelled);
    EXPECT_TRUE(Saved().empty());
    EXPECT_FALSE(fs::exists(dir + "/Short0.avi") || fs::exists(dir + "/new.avi"));
    EXPECT_TRUE(PlayListStateNow() == before);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(MainWnd, IDC_SAVE)));
    EXPECT_EQ(GetDlgItem(MainWnd, kSaveCancelId), 0u);
    EXPECT_TRUE(ShownMessageBoxes().empty()) << ShownMessageBoxes()[0].text;

    // The same save again, and the window closed while it runs.
    SetMessageBoxAnswer([](const MessageBoxRecord& b) { return (b.flags & 0xF) == MB_YESNO ? IDYES : IDOK; });
    gAtTheEnd = [] { PostMessage(MainWnd, WM_CLOSE, 0, 0); };
    gEnded = false;
    ASSERT_TRUE(ClickControl(GetDlgItem(MainWnd, IDC_SAVE)));
    PumpMessages();
    ASSERT_EQ(ShownMessageBoxes().size(), 1u) << ShownMessageBoxes().back().text;
    EXPECT_EQ(ShownMessageBoxes()[0].caption, "保存しています");
    EXPECT_EQ(ShownMessageBoxes()[0].text, "保存を中止して閉じますか？");
    EXPECT_EQ(glLastSaveOutcome, SaveOutcome::Cancelled);
    EXPECT_TRUE(QuitPosted());
    EXPECT_TRUE(Saved().empty());
}

} // namespace
