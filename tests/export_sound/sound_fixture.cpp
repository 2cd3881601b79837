/*
 * Runs the headless program for the export tests and reads its results back with ffmpeg and
 * ffprobe. SetUp starts the program in a fresh working folder and points glHozonSakiPath at a
 * subfolder of it; Load then brings in an AVI by a drop message, after which a test calls an
 * export and compares the files in dest. The element tables and the last-save variables are
 * globals shared with the program, so SetUp has to run before Load, and TearDown stops the program
 * before deleting its folder.
 */
#include "sound_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "display/display.h"
#include "export/export.h"
#include "media/audio.h"
#include "platform/bytes.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "project/project.h"
#include "support/headless_program.h"
#include "support/outside_tools.h"
#include "support/workdir.h"
#include "support/element_wave.h"

namespace fs = std::filesystem;

namespace {

// Keeps a path with spaces one shell word; the path must hold no single quote itself.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

} // namespace

// A file that cannot be opened reads as "", so callers check the size before indexing.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Messages on stderr are dropped, since they would not be PCM.
std::string DecodedSound(const std::string& path) {
    return RunCapture("ffmpeg -nostdin -v error -i " + Quoted(path) + " -map 0:a:0 -f s16le -c:a pcm_s16le - 2>/dev/null");
}

// ffprobe's errors come back in the result too, so a failed probe shows up in the test's mismatch.
std::string StreamEntry(const std::string& path, const std::string& type, const std::string& entry) {
    std::string out = RunCapture("ffprobe -v error -select_streams " + type + ":0 -show_entries stream=" + entry +
                          " -of default=nw=1:nk=1 " + Quoted(path) + " 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Neither reader checks bounds: the whole field at `at` must lie inside the string.
uint16_t Le16At(const std::string& b, size_t at) { return Le16(reinterpret_cast<const uint8_t*>(b.data()) + at); }
uint32_t Le32At(const std::string& b, size_t at) { return Le32(reinterpret_cast<const uint8_t*>(b.data()) + at); }

void SoundTest::SetUp() {
    previousDir = fs::current_path().string();
    work = MakeWorkDir("zk-sound-work");
    ASSERT_FALSE(work.empty());
    ASSERT_TRUE(StartHeadlessProgram(work));
    dest = work + "/dest";
    fs::create_directory(dest);
    glHozonSakiPath = dest;
    // Element slots count from 0, so the empty mark is -1.
    std::fill(std::begin(glPieceMotoEl), std::end(glPieceMotoEl), -1);
    std::fill(std::begin(glPieceMotoFr), std::end(glPieceMotoFr), 0u);
    glLastSaveOutput.clear();
    glLastSaveOutcome = SaveOutcome::None;
}

void SoundTest::TearDown() {
    // A test that stops at a failed ASSERT may leave a write limit set; it would reach the next
    // test.
    SetWriteBudget(-1);
    StopHeadlessProgram();
    // Leaves the working folder before it is deleted.
    EXPECT_EQ(chdir(previousDir.c_str()), 0);
    std::error_code ec;
    fs::remove_all(work, ec);
}

std::string MakeAvi(const std::string& name, const std::string& args) { return MakeFfmpegInput(name, args); }

std::string SamplePath(const std::string& name) {
    const char* env = std::getenv("ZK_SAMPLES");
    if (!env) return "";
    std::string path = std::string(env) + "/" + name;
    return fs::exists(path) ? fs::absolute(path).string() : "";
}

// PostMessage queues the drop, so the load happens inside PumpMessages and the slots are searched
// after it.
int32_t SoundTest::Load(const std::string& source, const std::string& name) {
    if (source.empty()) return -1;
    std::string path = work + "/" + name;
    if (source != path) fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {path}, Point{700, 200}), 0);
    PumpMessages();
    for (int32_t slot = 0; slot < kMaxElements; ++slot)
        if (LoadPath[slot] == path && LoadpAviVideo[slot]) return slot;
    return -1;
}

bool SoundTest::MakeNewAvi(uint32_t el) {
    AviStream* video = LoadpAviVideo[el];
    return AVISaveV(kNewAviFile, 1, &video, nullptr) == AVIERR_OK;
}

// Goes from frame to sample to byte: at 30 fps, 22050 Hz and 4-byte blocks, frame 1 is sample 735,
// byte 2940. A range past the sound gives a text that fails the caller's comparison.
std::string SoundTest::ElementSound(uint32_t el, uint32_t from, uint32_t to) {
    const uint32_t rate = LoadWaveFmt[el].samplesPerSec, block = LoadWaveFmt[el].blockAlign;
    const uint64_t a = uint64_t(FrameToSample(el, from, rate)) * block;
    const uint64_t b = uint64_t(FrameToSample(el, to, rate)) * block;
    if (b > LoadWaveSize[el] || a > b) return "out of range";
    return ElementWaveBytes(el, a, b);
}

// Sorted because directory iteration has no set order.
std::vector<std::string> SoundTest::DestFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dest)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string SoundTest::BoxLog() const {
    std::string log;
    for (const MessageBoxRecord& box : ShownMessageBoxes()) log += box.caption + " | " + box.text + "\n";
    return log;
}
