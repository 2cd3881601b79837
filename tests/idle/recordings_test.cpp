// The search on recordings that ffmpeg writes the way screen recorders do,
// loaded by the program and searched through the context-menu command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell.h"
#include "idle/idle.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"
#include "support/case_name.h"
#include "support/headless_program.h"
#include "support/screen_recording.h"
#include "support/workdir.h"

namespace {

class Recordings : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but gtest still runs TearDown, so the work folder
    // is removed in that case too.
    void SetUp() override {
        work = MakeWorkDir("zk-idle");
        ASSERT_FALSE(work.empty());
        ASSERT_TRUE(StartHeadlessProgram(work));
        PumpMessages();
    }
    // The canned answers are global, so they are cleared here; otherwise the next test would
    // inherit them.
    void TearDown() override {
        SetMessageBoxAnswer(nullptr);
        SetMenuAnswer(nullptr);
        StopHeadlessProgram();
        RemoveWorkDir(work);
    }
    // The drop is posted, not sent, so the queue has to be pumped before the loaded file can be
    // checked.
    void Drop(const std::string& path) {
        PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {path}, Point{700, 200}), 0);
        PumpMessages();
    }
    // Copies the stored stretches as pairs of first frame and count. The first frame counts from
    // the start of the element, not of the play list.
    static std::vector<std::pair<uint32_t, uint32_t>> Found() {
        std::vector<std::pair<uint32_t, uint32_t>> found;
        for (uint32_t i = 0; i < glIdleSuu; ++i) found.emplace_back(glIdleStartInEl[i], glIdleFrSuu[i]);
        return found;
    }
    std::string work;
};

class CodecRecording : public Recordings, public ::testing::WithParamInterface<std::string> {};

constexpr int kFps = 15;

// Both ranges are half open, so touching is not overlapping. At 15 frames a second, seconds 22 to
// 27 are frames 330 to 404, and a stretch whose last frame is 329 does not count.
bool Overlaps(const std::pair<uint32_t, uint32_t>& s, int fromSec, int toSec) {
    return s.first < uint32_t(toSec * kFps) && s.first + s.second > uint32_t(fromSec * kFps);
}

} // namespace

TEST_P(CodecRecording, FindsTheIdlePartsWithinAFrameAndKeepsSpeechAndMotion) {
    const std::string path = MakeFfmpegInput(GetParam() + ".avi", ScreenRecordingArgs(GetParam(), 320, 240, kFps));
    ASSERT_FALSE(path.empty()) << "ffmpeg could not write " << GetParam();
    Drop(path);
    // With a single segment that starts at 0, positions in the element and in the play list are
    // the same. The mark checks at the end rely on this.
    ASSERT_EQ(glKukanSuu, 1u);
    ChooseMenuCommand(IDM_IDLE_FIND);

    const auto truth = ScreenRecordingStretches(kFps);
    const auto found = Found();
    ASSERT_EQ(found.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i) {
        // Widened to signed 64 bits first, because a stretch found one frame early would wrap
        // around in unsigned arithmetic. The end is checked apart from the start, so two small
        // errors cannot hide in the count.
        const int64_t firstOff = int64_t(found[i].first) - int64_t(truth[i].first);
        const int64_t endOff = int64_t(found[i].first + found[i].second) - int64_t(truth[i].first + truth[i].second);
        EXPECT_LE(std::abs(firstOff), 1) << "stretch " << i << " starts at " << found[i].first;
        EXPECT_LE(std::abs(endOff), 1) << "stretch " << i << " ends at " << found[i].first + found[i].second;
        EXPECT_FALSE(Overlaps(found[i], 22, 27)) << "speech over the still screen is kept";
        EXPECT_FALSE(Overlaps(found[i], 30, 40)) << "the moving screen is kept";
    }
    // Each stretch is a segment of its own; the first one is selected.
    ASSERT_EQ(glKukanSuu, 1 + 2 * truth.size());
    EXPECT_EQ(glNowKukanNum, 1u);
    EXPECT_EQ(glMarkPLIndex[1], found[0].first);
    EXPECT_EQ(glMarkPLIndex[2], found[0].first + found[0].second);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecRecording, ::testing::Values("h264", "h264-bframes", "mpeg4", "zmbv", "msvideo1"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return TestNameOf(info.param); });

// Thirty pauses of six seconds, the last one longer: 60 cuts would be needed,
// 49 segments are free.
TEST_F(Recordings, TakesTheLongestStretchesWhenSegmentsRunOutAndSaysSo) {
    // The moving picture covers the still bars for 5 of every 35 frames until frame 1050. At 5
    // frames a second that is one second of motion and six of stillness, thirty times over. The
    // last pause starts at 29*35+5 = 1020 and runs on to the end at 1150.
    const std::string path = MakeFfmpegInput(
        "pauses.avi",
        "-f lavfi -i \"smptebars=s=64x48:r=5:d=230[b];testsrc2=s=64x48:r=5:d=230[m];"
        "[b][m]overlay=enable='lt(mod(n,35),5)*lt(n,1050)',format=yuv444p[out0]\" -c:v zmbv -pix_fmt bgr0");
    ASSERT_FALSE(path.empty());
    Drop(path);
    ClearShownMessageBoxes();
    ChooseMenuCommand(IDM_IDLE_FIND);

    // Two cuts for a stretch: 24 stretches make 1+48 = 49 segments, and a 25th would need 51 where
    // 50 is the limit.
    EXPECT_EQ(glIdleSuu, 24u);
    EXPECT_EQ(glKukanSuu, 49u);
    bool longestTaken = false;
    // The longest stretch is also the last, so taking stretches in list order until the table is
    // full would miss it. It is found as 1024+123, a little inside the pause of frames 1020 to
    // 1149.
    for (uint32_t i = 0; i < glIdleSuu; ++i) longestTaken |= glIdleStartInEl[i] == 1024 && glIdleFrSuu[i] == 123;
    EXPECT_TRUE(longestTaken);
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    const std::string text = ShownMessageBoxes()[0].text;
    // The message gives both numbers: 30 stretches found and 24 cut out.
    EXPECT_NE(text.find("30 か所"), std::string::npos) << text;
    EXPECT_NE(text.find("24 か所"), std::string::npos) << text;
}

TEST_F(Recordings, SearchingAgainCutsNothingMore) {
    const std::string path = MakeFfmpegInput("h264.avi", ScreenRecordingArgs("h264", 320, 240, kFps));
    ASSERT_FALSE(path.empty());
    Drop(path);
    ChooseMenuCommand(IDM_IDLE_FIND);
    // The mark count is one more than the segment count, so this copy includes the closing mark at
    // the list length.
    const std::vector<uint32_t> marks(glMarkPLIndex, glMarkPLIndex + glMarkSuu);
    const auto found = Found();
    // The ends of the stretches are marks by now, so the second search has to find the same
    // stretches without adding a cut.
    ChooseMenuCommand(IDM_IDLE_FIND);
    EXPECT_EQ(std::vector<uint32_t>(glMarkPLIndex, glMarkPLIndex + glMarkSuu), marks);
    EXPECT_EQ(Found(), found);
}

// However many cuts a search makes, one undo takes them all back, one redo brings them again.
TEST_F(Recordings, ASearchIsOneStepOfUndo) {
    const std::string path = MakeFfmpegInput("h264.avi", ScreenRecordingArgs("h264", 320, 240, kFps));
    ASSERT_FALSE(path.empty());
    Drop(path);
    ChooseMenuCommand(IDM_IDLE_FIND);
    const std::vector<uint32_t> cut(glMarkPLIndex, glMarkPLIndex + glMarkSuu);
    // More than two segments means more than one cut. With a single cut, the undo below would pass
    // even if cuts were separate steps.
    ASSERT_GT(glKukanSuu, 2u);
    PlayListUndo();
    // One segment is left, not none: the undo takes back the search but not the drop before it.
    EXPECT_EQ(glKukanSuu, 1u);
    PlayListRedo();
    EXPECT_EQ(std::vector<uint32_t>(glMarkPLIndex, glMarkPLIndex + glMarkSuu), cut);
}

TEST_F(Recordings, TwoRecordingsGetTheirStretchesEachInItsOwnElement) {
    const std::string first = MakeFfmpegInput("h264.avi", ScreenRecordingArgs("h264", 320, 240, kFps));
    const std::string second = MakeFfmpegInput("msvideo1.avi", ScreenRecordingArgs("msvideo1", 320, 240, kFps));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    Drop(first);
    GoToPlayListIndex(glPlayListFrSuu);
    Drop(second);
    ASSERT_EQ(glKukanSuu, 2u);
    ChooseMenuCommand(IDM_IDLE_FIND);
    ASSERT_EQ(glIdleSuu, 6u);
    // Slot numbers are read from the first and last segment instead of being assumed, since the
    // two files lie one after the other in the list.
    const uint32_t firstElement = glKukanElNum[0], secondElement = glKukanElNum[glKukanSuu - 1];
    const auto truth = ScreenRecordingStretches(kFps);
    // The first three stretches belong to the first file and the next three to the second, so
    // stretch 4 is compared with truth 1. Starts count within the element, so the second file
    // needs no offset.
    for (uint32_t i = 0; i < glIdleSuu; ++i) {
        EXPECT_EQ(glIdleElNum[i], i < 3 ? firstElement : secondElement) << "stretch " << i;
        EXPECT_LE(std::abs(int64_t(glIdleStartInEl[i]) - int64_t(truth[i % 3].first)), 1) << "stretch " << i;
        EXPECT_LE(std::abs(int64_t(glIdleStartInEl[i] + glIdleFrSuu[i]) - int64_t(truth[i % 3].first + truth[i % 3].second)), 1)
            << "stretch " << i;
    }
}

// Starts with a clip that moves throughout, so the first search has nothing to report but its
// message. The still parts come in with the second file.
TEST_F(Recordings, NothingFoundSaysSoAndANoToTheBoxDeletesNothing) {
    const std::string moving = MakeFfmpegInput("moving.avi", "-f lavfi -i testsrc2=s=64x48:r=10:d=8 -c:v zmbv -pix_fmt bgr0");
    ASSERT_FALSE(moving.empty());
    Drop(moving);
    ClearShownMessageBoxes();
    ChooseMenuCommand(IDM_IDLE_FIND);
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(ShownMessageBoxes()[0].text, "無変化の区間は見つかりませんでした。");
    EXPECT_EQ(glKukanSuu, 1u);

    const std::string recording = MakeFfmpegInput("h264.avi", ScreenRecordingArgs("h264", 320, 240, kFps));
    ASSERT_FALSE(recording.empty());
    GoToPlayListIndex(glPlayListFrSuu);
    Drop(recording);
    // The box is answered with No, so what is checked below is the search that the delete command
    // ran by itself.
    SetMessageBoxAnswer([](const MessageBoxRecord&) { return IDNO; });
    ChooseMenuCommand(IDM_IDLE_DELETE);
    EXPECT_EQ(glIdleSuu, 3u) << "the search runs first when there is none";
    // Two files plus two cuts for each of three stretches give 8 segments. The cuts stay although
    // the deletion was declined.
    EXPECT_EQ(glKukanSuu, 2u + 2 * 3);
}

TEST_F(Recordings, AFullSegmentTableCutsNothingAndSaysSo) {
    const std::string path = MakeFfmpegInput("h264.avi", ScreenRecordingArgs("h264", 320, 240, kFps));
    ASSERT_FALSE(path.empty());
    Drop(path);
    // Cuts at 10, 20 and so on up to 490: 49 cuts make 50 segments, which is the limit.
    for (uint32_t at = 10; at < 500; at += 10) {
        GoToPlayListIndex(at);
        KukanCut();
    }
    ASSERT_EQ(glKukanSuu, 50u);
    const std::vector<uint32_t> marks(glMarkPLIndex, glMarkPLIndex + glMarkSuu);
    ClearShownMessageBoxes();
    ChooseMenuCommand(IDM_IDLE_FIND);
    EXPECT_EQ(std::vector<uint32_t>(glMarkPLIndex, glMarkPLIndex + glMarkSuu), marks);
    // A stretch that could not be cut out is not kept in the list either, although the message
    // below still counts it as found.
    EXPECT_EQ(glIdleSuu, 0u);
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    EXPECT_NE(ShownMessageBoxes()[0].text.find("1 か所ありましたが"), std::string::npos) << ShownMessageBoxes()[0].text;
}
