/*
 * Gives every project test a freshly started program on the headless platform and takes it down
 * again afterwards. Tests fill the element tables either with made-up numbers or from a real file,
 * then build segments through the same insert and cut functions as the program. The helpers work
 * on the program's global tables, so the order of calls matters: an element has to be in its slot
 * before it is inserted, and the position has to be set before an insert or a cut.
 */
#include "destinations/destinations.h"
#include "project_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/shell.h"
#include "display/display.h"
#include "platform/avi.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/editing.h"
#include "project/project.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

void ProjectTest::SetUp() {
    previousDir = fs::current_path().string();
    root = MakeWorkDir("zk-project");
    ASSERT_FALSE(root.empty());
    PlatformOptions options;
    options.backend = Backend::Headless;
    options.screenWidth = 1920;
    options.lockFolder = root;
    PlatformInit(options);
    // Program-wide values that outlive a platform: start each test as a new program.
    PosMarkerRgn = 0;
    PosMarkerHover = 0;
    glFastState = 0;
    glPlayResume = 0;
    ASSERT_TRUE(AppStartup());
    // The tests' coordinates are those of the wide layout, so a start in the narrow one is
    // switched over.
    if (glNarrowMode) SwitchWndMode();
    ClearShownMessageBoxes();
}

void ProjectTest::TearDown() {
    // The windows go before the platform that holds them. Their ids are cleared so the next test
    // doesn't start with old ones.
    if (MainWnd != 0) DestroyWindow(MainWnd);
    if (HozonWnd != 0) DestroyWindow(HozonWnd);
    MainWnd = 0;
    HozonWnd = 0;
    PlatformShutdown();
    EXPECT_EQ(chdir(previousDir.c_str()), 0);
    // With an error code, remove_all reports a failure without throwing, so leftover files can't
    // fail a test.
    std::error_code ec;
    fs::remove_all(root, ec);
}

// Fills the table entries only and opens no file. The milliseconds per frame are cut to a whole
// number: 29.97 fps gives 33. MaxFps keeps the highest rate, but the first element replaces
// whatever an earlier test left there.
void ProjectTest::FakeElement(uint32_t slot, uint32_t frames, double fps) {
    LoadFrSuu[slot] = frames;
    LoadFps[slot] = fps;
    LoadMsPerFrame[slot] = int32_t(1000.0 / fps);
    LoadWidth[slot] = 640;
    LoadHeight[slot] = 480;
    LoadScale[slot] = 0.625f;
    LoadedCount += 1;
    if (float(fps) > MaxFps || LoadedCount == 1) MaxFps = float(fps);
}

// A video stream is required. The result for the audio stream is ignored because a file may have
// none. The size in the tables is FakeElement's 640 x 480 whatever the file holds; only the frame
// count comes from the file.
bool ProjectTest::OpenElement(uint32_t slot, const std::string& path) {
    if (AVIFileOpen(&LoadpAviFile[slot], path, OF_READ_SHARE_DENY_WRITE) != AVIERR_OK) return false;
    if (AVIFileGetStream(LoadpAviFile[slot], &LoadpAviVideo[slot], streamtypeVIDEO, 0) != AVIERR_OK) return false;
    AVIFileGetStream(LoadpAviFile[slot], &LoadpAviAudio[slot], streamtypeAUDIO, 0);
    LoadpGetFrame[slot] = AVIStreamGetFrameOpen(LoadpAviVideo[slot], 0);
    FakeElement(slot, uint32_t(AVIStreamLength(LoadpAviVideo[slot])));
    return LoadpGetFrame[slot] != nullptr;
}

// KukanInsert takes its arguments from these globals and inserts at the current position, so call
// MoveTo first when the place matters.
void ProjectTest::Insert(uint32_t slot, uint32_t start, uint32_t count) {
    glInsElNum = slot;
    glInsStartInEl = start;
    glInsFrSuu = count;
    KukanInsert();
}

// Cuts are play-list indices, and cutting removes no frames, so earlier cuts don't shift later
// ones. The position stays at the last cut.
void ProjectTest::OneElementCutAt(uint32_t frames, const std::vector<uint32_t>& cuts) {
    FakeElement(0, frames);
    Insert(0, 0, frames);
    for (uint32_t at : cuts) {
        MoveTo(at);
        KukanCut();
    }
}

void ProjectTest::InsertSecondAt(uint32_t frames, uint32_t at) {
    FakeElement(1, frames);
    MoveTo(at);
    Insert(1, 0, frames);
}

// The end itself is left out: 30 gives 10 and 20, and anything up to 10 gives an empty list.
std::vector<uint32_t> ProjectTest::EveryTen(uint32_t end) {
    std::vector<uint32_t> cuts;
    for (uint32_t at = 10; at < end; at += 10) cuts.push_back(at);
    return cuts;
}

void ProjectTest::MoveTo(uint32_t index) {
    glNowIndex = index;
    ResolvePlayListIndex();
}

std::vector<uint32_t> ProjectTest::Marks() { return {glMarkPLIndex, glMarkPLIndex + glMarkSuu}; }
std::vector<uint32_t> ProjectTest::Elements() { return {glKukanElNum, glKukanElNum + glKukanSuu}; }
std::vector<uint32_t> ProjectTest::Starts() { return {glKukanStartInEl, glKukanStartInEl + glKukanSuu}; }

std::string ProjectTest::Text(int32_t id) { return GetWindowText(GetDlgItem(MainWnd, id)); }

// Sends what a real button sends: the id in the low word and the click code in the high word.
// Whether the button is enabled is not looked at here.
void ProjectTest::Click(int32_t id) {
    SendMessage(MainWnd, WM_COMMAND, MakeWord(uint16_t(id), BN_CLICKED), intptr_t(GetDlgItem(MainWnd, id)));
}

// Gives an empty string when ffmpeg fails, so callers must check the path before using it.
std::string ProjectTest::MakeAvi(const std::string& name, const std::string& ffmpegArgs) const {
    std::string path = root + "/" + name;
    std::string command = "ffmpeg -v error -y " + ffmpegArgs + " '" + path + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? path : "";
}
