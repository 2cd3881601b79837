/*
 * Makes test clips with ffmpeg and runs the whole program around them, one fresh working folder
 * per test. Begin starts the program there, Load drops a copy of a clip on the main window and
 * finds its slot, and TearDown stops the program before it leaves and deletes the folder. Playback
 * state is read from the program's own globals.
 */
#include "playback_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/shell.h"
#include "platform/audio.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "project/project.h"
#include "support/headless_program.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

std::string ClipInput(const std::string& fps, double seconds, double soundSeconds, int32_t sampleRate,
                      int32_t channels) {
    std::string rate = fps;
    std::replace(rate.begin(), rate.end(), '/', '-');
    // The name carries each parameter, so different clips do not share a file: one second at 30
    // with 0.3 s of sound is clip_30_1000_300_44100_2.avi. The slash in a rate was replaced
    // because it would name a folder.
    std::string name = "clip_" + rate + "_" + std::to_string(int(seconds * 1000)) + "_" +
                       std::to_string(int(soundSeconds * 1000)) + "_" + std::to_string(sampleRate) + "_" +
                       std::to_string(channels) + ".avi";
    std::string args = "-f lavfi -i testsrc=size=64x48:rate=" + fps + ":duration=" + std::to_string(seconds);
    if (soundSeconds > 0) {
        args += " -f lavfi -i anoisesrc=seed=7:amplitude=0.5:sample_rate=" + std::to_string(sampleRate) +
                ":duration=" + std::to_string(soundSeconds) + " -c:a pcm_s16le -ac " + std::to_string(channels);
    }
    return MakeFfmpegInput(name, args + " -c:v mjpeg");
}

void PlaybackTest::Begin(bool sdlSound) {
    previousDir = fs::current_path().string();
    work = MakeWorkDir("zk-play-work");
    ASSERT_FALSE(work.empty());
    ASSERT_TRUE(StartHeadlessProgram(work, "", sdlSound));
}

void PlaybackTest::TearDown() {
    // Reset and Close are not in this list; a test that makes them fail has to clear them itself.
    for (WaveCall call : {WaveCall::Open, WaveCall::PrepareHeader, WaveCall::Write, WaveCall::GetPosition})
        SetWaveOutFailure(call, 0);
    StopHeadlessProgram();
    EXPECT_EQ(chdir(previousDir.c_str()), 0);
    std::error_code ec;
    fs::remove_all(work, ec);
}

int32_t PlaybackTest::Load(const std::string& input) {
    if (input.empty()) return -1;
    std::string path = work + "/" + fs::path(input).filename().string();
    fs::copy_file(input, path, fs::copy_options::overwrite_existing);
    PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {path}, Point{700, 200}), 0);
    PumpMessages();
    // Boxes from loading are dropped so that tests count only later ones; a failed load shows as
    // -1.
    ClearShownMessageBoxes();
    for (int32_t slot = 0; slot < kMaxElements; ++slot)
        if (LoadPath[slot] == path && LoadpAviVideo[slot]) return slot;
    return -1;
}

bool PlaybackTest::Click(int32_t id) { return ClickControl(GetDlgItem(MainWnd, id)); }

std::string PlaybackTest::Text(int32_t id) { return GetWindowText(GetDlgItem(MainWnd, id)); }

bool PlaybackTest::RunUntilStopped(uint32_t capMs) {
    // The unsigned difference stays right even if the tick count wraps.
    const uint32_t start = TickCount();
    while (glPlaying != 0 && TickCount() - start < capMs) RunMessagesFor(20);
    return glPlaying == 0;
}
