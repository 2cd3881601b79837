/*
 * Runs the program on the headless backend in a temporary folder for each test, feeds it AVI files
 * and reads back what it showed and loaded. A test makes or copies a clip, drops it on the main
 * window, and then looks at the recorded message boxes and the program's project globals.
 * Snapshots of those globals, taken before and after an action, show whether it changed the
 * project.
 */
#include "media_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell.h"
#include "display/display.h"
#include "platform/system.h"
#include "platform/window.h"
#include "project/project.h"
#include "support/headless_program.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

void ProgramTest::SetUp() {
    // Kept before the working folder becomes the program's current directory, so that TearDown can
    // go back.
    previousDir = fs::current_path().string();
    work = MakeWorkDir("zk-media-work");
    ASSERT_FALSE(work.empty());
    ASSERT_TRUE(StartHeadlessProgram(work));
}

void ProgramTest::TearDown() {
    // The order matters: the program stops first, then the process leaves the folder, and then the
    // folder is deleted. The error_code form keeps a failed removal from throwing.
    StopHeadlessProgram();
    EXPECT_EQ(chdir(previousDir.c_str()), 0);
    std::error_code ec;
    fs::remove_all(work, ec);
}

std::string ProgramTest::MakeAvi(const std::string& name, const std::string& args) {
    return MakeFfmpegInput(name, args);
}

std::string ProgramTest::SmallClip() {
    return MakeAvi("small.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -t 1 -c:v mjpeg");
}

std::string ProgramTest::Clip(const std::string& name) const {
    std::string path = work + "/" + name;
    // Overwriting lets a test ask for one name twice. If ffmpeg failed, the source path is empty
    // and copy_file throws, which fails the test.
    fs::copy_file(SmallClip(), path, fs::copy_options::overwrite_existing);
    return path;
}

std::string ProgramTest::PatchedCopy(const std::string& source, const std::string& path, const std::string& from,
                                     const std::string& to) {
    std::string bytes = ReadBytes(source);
    // The search goes on after the inserted text, so a replacement that contains `from` is not
    // replaced again. Replacing "ab" with "abab" therefore ends.
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

std::string ProgramTest::SamplePath(const std::string& name) {
    const char* env = std::getenv("ZK_SAMPLES");
    // Without the harness: ../shared/samples beside the source tree.
    fs::path sourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path();
    std::string folder = env ? env : (sourceDir / "../shared/samples").string();
    std::string path = folder + "/" + name;
    return fs::exists(path) ? fs::absolute(path).string() : "";
}

void ProgramTest::Drop(const std::vector<std::string>& paths, Point at) {
    // The drop is only queued here; pumping the messages handles it before the return, so a test
    // can check the outcome at once.
    PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, paths, at), 0);
    PumpMessages();
}

void ProgramTest::Drop(const std::vector<std::string>& paths) { Drop(paths, Point{700, 200}); }

Point ProgramTest::BandPoint(int32_t x) const { return Point{x, TimelineTop + 20}; }

std::vector<std::string> ProgramTest::Captions() const {
    std::vector<std::string> out;
    for (const MessageBoxRecord& box : ShownMessageBoxes()) out.push_back(box.caption);
    return out;
}

std::vector<std::string> ProgramTest::Texts() const {
    std::vector<std::string> out;
    for (const MessageBoxRecord& box : ShownMessageBoxes()) out.push_back(box.text);
    return out;
}

std::string ProgramTest::BoxLog() const {
    std::string log;
    for (const MessageBoxRecord& box : ShownMessageBoxes()) log += box.caption + " | " + box.text + "\n";
    return log;
}

std::string ProgramTest::ElementPath(uint32_t kukan) const {
    return fs::path(LoadPath[glKukanElNum[kukan]]).filename().string();
}

// The initialisers follow the order in which the struct declares its fields. The counts limit how
// much of each table is copied, so leftovers beyond them do not affect a comparison.
ProjectSnapshot ProjectSnapshot::Take() {
    ProjectSnapshot s{glKukanSuu, glMarkSuu, glPlayListFrSuu, LoadedCount, glNowIndex, glNowKukanNum, glNowElNum,
                      {}, {}, {}};
    for (uint32_t i = 0; i < glMarkSuu; ++i) s.marks.push_back(glMarkPLIndex[i]);
    for (uint32_t i = 0; i < glKukanSuu; ++i) {
        s.elNums.push_back(glKukanElNum[i]);
        s.starts.push_back(glKukanStartInEl[i]);
    }
    return s;
}
