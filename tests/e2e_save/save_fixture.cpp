/*
 * Drives the program inside the test process: input goes in as messages or as calls to its editing
 * routines, each followed by PumpMessages so that queued messages are handled before the next
 * step. SetUp starts it in a working folder whose Desktop subfolder Outputs later searches.
 * Segments reads the program's global tables, so a test can confirm its cuts before saving.
 */
#include "save_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "app/shell.h"
#include "display/display.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"
#include "support/headless_program.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

void SaveProgram::SetUp() {
    work = MakeWorkDir("zk-e2e-work");
    ASSERT_FALSE(work.empty());
    desktop = work + "/Desktop";
    fs::create_directories(desktop);
    ASSERT_TRUE(StartHeadlessProgram(work, desktop));
    PumpMessages();
    ClearShownMessageBoxes();
}

void SaveProgram::TearDown() {
    StopHeadlessProgram();
    RemoveWorkDir(work);
}

std::string SaveProgram::InputPath(const std::string& name) { return InputFolder() + "/" + name; }

void SaveProgram::Drop(const std::vector<std::string>& paths) {
    PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, paths, Point{700, 200}), 0);
    PumpMessages();
}

void SaveProgram::CutAt(uint32_t index) {
    GoToPlayListIndex(index);
    KukanCut();
    PumpMessages();
}

void SaveProgram::DeleteSegmentAt(uint32_t index) {
    GoToPlayListIndex(index);
    KukanDelete();
    PumpMessages();
}

PlayList SaveProgram::Segments() const {
    PlayList list;
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        // Neighbouring marks give the length: marks 0, 23 and 56 mean 23 and 33 frames. The last
        // segment reads mark glKukanSuu, one past the segments.
        list.push_back(Span{LoadPath[glKukanElNum[k]], glKukanStartInEl[k], glMarkPLIndex[k + 1] - glMarkPLIndex[k]});
    }
    return list;
}

void SaveProgram::PressSave(int32_t id) {
    // A failed assertion leaves only this function; the calling test runs on.
    ASSERT_TRUE(ClickControl(GetDlgItem(MainWnd, id))) << "button " << id;
    PumpMessages();
}

std::vector<std::string> SaveProgram::Outputs() const {
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    for (const fs::directory_entry& e : fs::directory_iterator(desktop)) {
        if (e.path().extension() == ".avi") found.emplace_back(e.last_write_time(), e.path().string());
    }
    // Directory order is unspecified, while split saves are matched to their play lists by
    // position. Equal times fall back to the path.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

std::string SaveProgram::BoxLog() const {
    std::string log;
    for (const MessageBoxRecord& box : ShownMessageBoxes()) log += box.caption + " | " + box.text + "\n";
    return log;
}
