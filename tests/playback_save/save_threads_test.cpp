// A save right after the window, playback and the preview thread have all
// been at work on the same element: play, stop, preview, save, with
// the real threads (sound device, decoding ahead, preview helpers, the
// encoder's).
// It is meant for the ThreadSanitizer build, where a race stops the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "export/export.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "playback/playback_fixture.h"
#include "project/editing.h"
#include "project/project.h"
#include "support/headless_program.h"
#include "support/outside_tools.h"

namespace {

namespace fs = std::filesystem;

// The preview thread waits after its first picture until the test lets it
// go, so the window surely meets it running.
std::atomic<bool> gPreviewShowing{false};
std::atomic<bool> gLetGo{false};

void HoldFirstPicture(uint32_t) {
    if (gPreviewShowing.exchange(true)) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!gLetGo && glFastState != -1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class SaveWithThreads : public PlaybackTest {
protected:
    void SetUp() override {
        Begin(true);
        gPreviewShowing = gLetGo = false;
        FastPreviewShown = HoldFirstPicture;
    }
    void TearDown() override {
        gLetGo = true;
        PlaybackTest::TearDown();
        FastPreviewShown = nullptr;
    }
};

void MoveTo(uint32_t index) {
    glNowIndex = index;
    ResolvePlayListIndex();
}

TEST_F(SaveWithThreads, PlayStopPreviewAndSaveMeetNoRace) {
    // A key frame every 10 frames: the kept segment's head is re-encoded.
    const std::string clip = MakeFfmpegInput(
        "gop_sound.avi", "-f lavfi -i testsrc=size=160x120:rate=30:duration=3 -f lavfi -i "
                         "anoisesrc=seed=7:amplitude=0.5:sample_rate=44100:duration=3 -c:v mpeg4 -g 10 -bf 0 "
                         "-c:a pcm_s16le -ac 2");
    const int32_t el = Load(clip);
    ASSERT_GE(el, 0);
    const std::string dest = work + "/dest";
    fs::create_directories(dest);
    glHozonSakiPath = dest;

    ASSERT_TRUE(Click(IDC_PLAY));
    RunMessagesFor(400);
    EXPECT_NE(glPlaying, 0);
    ASSERT_TRUE(Click(IDC_STOP));
    EXPECT_EQ(glPlaying, 0);

    MoveTo(15);
    KukanCut();
    MoveTo(0);
    KukanDelete();
    ASSERT_EQ(glKukanSuu, 1u);
    ASSERT_EQ(glKukanStartInEl[0], 15u);

    ASSERT_TRUE(Click(IDC_FAST_PREVIEW));
    for (int i = 0; i < 3000 && !gPreviewShowing; ++i) RunMessagesFor(10);
    ASSERT_TRUE(gPreviewShowing);
    EXPECT_EQ(glFastState, 1);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(MainWnd, IDC_SAVE))) << "saving waits for the preview";
    RunMessagesFor(50);
    gLetGo = true;
    for (int i = 0; i < 3000 && glFastState != 0; ++i) RunMessagesFor(10);
    ASSERT_EQ(glFastState, 0);
    // Decodes the head with the frame getter the preview and playback used, and encodes it.
    ASSERT_TRUE(Click(IDC_SAVE));
    EXPECT_EQ(glPlaying, 0);
    ASSERT_TRUE(QuitPosted());
    ASSERT_FALSE(glLastSaveOutput.empty()) << SaveOutcomeName(glLastSaveOutcome);
    EXPECT_EQ(ToolComplaints(glLastSaveOutput), "");
    EXPECT_EQ(RunCapture("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                         "-of csv=p=0 '" + glLastSaveOutput + "'"),
              "75\n");
}

// Another thread posts while a save pumps the window: files handed by a
// later start (refused while the save runs) and an Esc, which cancels it.
std::thread gPoster;
std::string gHanded;

// The thread posts while the save's step 3 pumps (it may hear the Esc there
// already); step 4 waits for it and handles the rest.
void PostFromAnotherThread(uint64_t step) {
    if (step == 3) {
        gPoster = std::thread([] {
            for (int i = 0; i < 5; ++i) PostOpenFiles(MainWnd, {gHanded});
            PostMessage(MainWnd, WM_KEYDOWN, VK_ESCAPE, 0);
        });
    }
    if (step == 4 && gPoster.joinable()) gPoster.join();
    // Past the pump's interval: the step pumps.
    if (step == 3 || step == 4) std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

TEST_F(SaveWithThreads, ASaveThatPumpsTheWindowTakesPostsFromAnotherThread) {
    const std::string clip = MakeFfmpegInput(
        "gop_sound.avi", "-f lavfi -i testsrc=size=160x120:rate=30:duration=3 -f lavfi -i "
                         "anoisesrc=seed=7:amplitude=0.5:sample_rate=44100:duration=3 -c:v mpeg4 -g 10 -bf 0 "
                         "-c:a pcm_s16le -ac 2");
    ASSERT_GE(Load(clip), 0);
    const std::string dest = work + "/dest";
    fs::create_directories(dest);
    glHozonSakiPath = dest;
    MoveTo(15);
    KukanCut();
    MoveTo(0);
    KukanDelete();
    gHanded = clip;
    SetSaveStepHook(PostFromAnotherThread);
    const bool clicked = Click(IDC_SAVE);
    if (gPoster.joinable()) gPoster.join();
    SetSaveStepHook(nullptr);
    ASSERT_TRUE(clicked);
    PumpMessages();
    EXPECT_EQ(glLastSaveOutcome, SaveOutcome::Cancelled);
    EXPECT_EQ(LoadedCount, 1u) << "a file handed during the save was loaded";
    EXPECT_TRUE(fs::is_empty(dest));
    EXPECT_FALSE(QuitPosted());
}

} // namespace
