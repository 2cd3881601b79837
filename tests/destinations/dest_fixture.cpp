/*
 * Sets up what a destination test runs in and takes it down again: a temporary folder, the
 * headless platform, a main window with the destination list, and the destination window.
 * RestartWithoutDesktop replays the platform and window steps in mid-test. The windows live in the
 * globals MainWnd and HozonWnd, shared with the code under test, so the helpers act on whichever
 * windows are current. Input goes in as window messages; results are read from the list box, files
 * and recorded message boxes.
 */
#include "dest_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the main window's routing of the two destination controls.
intptr_t TestMainProc(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message != WM_COMMAND) return DefWindowProc(window, message, wparam, lparam);
    // The low word holds the control id and the high word the notification code, as ChooseEntry
    // and Click pack them.
    if (LowWord(wparam) == IDC_DEST_LIST && HighWord(wparam) == LBN_SELCHANGE) HozonSakiListSelChange();
    if (LowWord(wparam) == IDC_DEST_DELETE && HighWord(wparam) == BN_CLICKED) HozonSakiListDelete();
    return 0;
}

} // namespace

void DestTest::SetUp() {
    // Read before MakeWorkDir runs, so that TearDown can go back to the folder the test program
    // was in.
    previousDir = fs::current_path().string();
    root = MakeWorkDir("zk-dest");
    ASSERT_FALSE(root.empty());
    fs::create_directory(root + "/" + kSettingsFolder);
    desktop = MakeFolder("Desktop");
    // The global outlives a test, so the destination of the test before would otherwise still be
    // set.
    glHozonSakiPath.clear();
    StartPlatform(desktop);
    CreateMainWindow();
    CreateHozonWindow();
}

void DestTest::TearDown() {
    // The windows go while the platform still runs, and the current folder is changed before root
    // is deleted.
    DestroyWindows();
    PlatformShutdown();
    EXPECT_EQ(chdir(previousDir.c_str()), 0);
    std::error_code ec;
    fs::remove_all(root, ec);
}

std::string DestTest::MakeFolder(const std::string& relative) const {
    fs::create_directories(Abs(relative));
    return Abs(relative);
}

void DestTest::WriteFile(const std::string& path, const std::string& bytes) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string DestTest::ReadFile(const std::string& path) const {
    // A missing file reads as "", the same as an empty one; a test that must tell them apart also
    // asks Exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DestTest::Exists(const std::string& path) const {
    struct stat info {};
    // lstat looks at a link itself, so a link whose target is gone still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

void DestTest::StartPlatform(const std::string& desktopFolder) {
    PlatformOptions options;
    options.backend = Backend::Headless;
    options.desktopFolder = desktopFolder;
    options.lockFolder = root;
    PlatformInit(options);
    ClearShownMessageBoxes();
}

void DestTest::CreateMainWindow() {
    TopLevelDesc desc;
    desc.className = "NORMAL0";
    desc.title = "ZelkamEdit";
    desc.width = 1223;
    desc.height = 548;
    desc.visible = true;
    desc.proc = TestMainProc;
    MainWnd = CreateTopLevelWindow(desc);
    CreateControl(MainWnd, ControlClass::ListBox, IDC_DEST_LIST, "", 602, 57, 342, 66,
                  CTL_VISIBLE | CTL_VSCROLL | CTL_SORTED | CTL_NOTIFY | CTL_SUNKEN);
    CreateControl(MainWnd, ControlClass::Button, IDC_DEST_DELETE, "選択された保存先を削除", 610, 128, 142, 22,
                  CTL_VISIBLE);
}

void DestTest::CreateHozonWindow() {
    TopLevelDesc desc;
    desc.className = kHozonWndClass;
    desc.title = kHozonWndTitle;
    desc.width = kHozonWndWidth;
    desc.height = kHozonWndHeight;
    desc.acceptsDrops = true;
    desc.proc = HozonWndProc;
    HozonWnd = CreateTopLevelWindow(desc);
    // Runs after HozonWnd is set: a request to show the window that came before it existed is
    // carried out here.
    HozonWndShowIfPending();
}

void DestTest::DestroyWindows() {
    if (HozonWnd != 0) DestroyWindow(HozonWnd);
    if (MainWnd != 0) DestroyWindow(MainWnd);
    // Zeroed handles let this run again, as TearDown does after RestartWithoutDesktop(false) has
    // left no destination window.
    HozonWnd = 0;
    MainWnd = 0;
}

void DestTest::RestartWithoutDesktop(bool withHozonWindow) {
    DestroyWindows();
    PlatformShutdown();
    StartPlatform("");
    CreateMainWindow();
    if (withHozonWindow) CreateHozonWindow();
}

std::vector<std::string> DestTest::Entries() const {
    std::vector<std::string> entries;
    WindowId list = HozonSakiList();
    for (int32_t i = 0; i < ListBoxCount(list); ++i) entries.push_back(ListBoxText(list, i));
    return entries;
}

std::string DestTest::Selected() const {
    WindowId list = HozonSakiList();
    if (ListBoxCurSel(list) < 0) return "<none>";
    return ListBoxText(list, ListBoxCurSel(list));
}

void DestTest::ChooseEntry(int32_t index) {
    // The selection comes first because the message carries no index, just the control id and the
    // code.
    ListBoxSetCurSel(HozonSakiList(), index);
    SendMessage(MainWnd, WM_COMMAND, MakeWord(IDC_DEST_LIST, LBN_SELCHANGE), 0);
}

void DestTest::Click(WindowId window, int32_t id) {
    SendMessage(window, WM_COMMAND, MakeWord(static_cast<uint16_t>(id), BN_CLICKED), 0);
}

void DestTest::TypeFolder(const std::string& text) { SetWindowText(GetDlgItem(HozonWnd, IDC_HOZON_PATH), text); }

void DestTest::Drop(const std::vector<std::string>& paths) {
    DropId drop = MakeDrop(HozonWnd, paths, Point{100, 30});
    // Posted, not sent, so the queue has to be pumped before a caller can check the result.
    PostMessage(HozonWnd, WM_DROPFILES, drop, 0);
    PumpMessages();
}

std::vector<std::string> DestTest::MessageTexts() const {
    std::vector<std::string> texts;
    for (const MessageBoxRecord& r : ShownMessageBoxes()) texts.push_back(r.text);
    return texts;
}
