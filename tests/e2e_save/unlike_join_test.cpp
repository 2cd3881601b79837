// Joins of recordings in different video formats: one box before anything is
// written; with OK the unlike file's frames are re-encoded into the first
// file's format (and size) and the output reads cleanly; with cancel nothing
// is written and the project stays as it was.
#include <filesystem>

#include "app/shell.h"
#include "outside_tools.h"
#include "platform/headless.h"
#include "project/editing.h"
#include "project/project.h"
#include "save_fixture.h"

namespace {

constexpr uint32_t kFrames = 24;
constexpr const char* kBoxCaption = "形式の違う動画が混ざっています";

struct JoinCase {
    const char* name;
    const char* first;  // ffmpeg video arguments of the first file
    const char* second; // and of the second, whose format differs
    const char* differs; // what the box names
    // Where pictures are compared: a picture of another codec at the same
    // size in RGB, where the two codecs' chroma layouts meet; one scaled to
    // another size in its own planes, where the smaller chroma planes of
    // the output cannot hold the larger source's colour edges in RGB.
    const char* pixFmt;
};

const JoinCase kJoins[] = {
    {"MjpegThenH264", "size=320x240 -c:v mjpeg -q:v 2 -pix_fmt yuvj420p",
     "size=320x240 -c:v libx264 -pix_fmt yuv420p -g 8", "圧縮形式 H264（最初の動画は MJPG）", "rgb24"},
    {"SmallThenLargeH264", "size=320x240 -c:v libx264 -pix_fmt yuv420p -g 8",
     "size=640x360 -c:v libx264 -pix_fmt yuv420p -g 8", "画面の大きさ 640×360（最初の動画は 320×240）", "yuv420p"},
};

std::string MakeJoinInput(const std::string& name, const std::string& video, const char* tone) {
    const std::string path = SaveProgram::InputPath(name);
    if (std::filesystem::exists(path)) return path;
    const size_t blank = video.find(' ');
    const std::string args = "-f lavfi -i testsrc2=" + video.substr(0, blank) + ":rate=10:d=2.4 -f lavfi -i sine=f=" +
                             tone + ":sample_rate=44100:d=2.4 -c:a pcm_s16le" + video.substr(blank);
    return FfmpegMake(args, path) ? path : "";
}

size_t BoxesCaptioned(const char* caption) {
    size_t n = 0;
    for (const MessageBoxRecord& box : ShownMessageBoxes()) n += box.caption == caption;
    return n;
}

class UnlikeJoin : public SaveProgram, public ::testing::WithParamInterface<JoinCase> {
protected:
    void DropBoth() {
        const JoinCase& c = GetParam();
        a = MakeJoinInput(std::string(c.name) + "_a.avi", c.first, "440");
        b = MakeJoinInput(std::string(c.name) + "_b.avi", c.second, "660");
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        Drop({a, b});
        ASSERT_EQ(Segments(), (PlayList{{a, 0, kFrames}, {b, 0, kFrames}})) << BoxLog();
    }
    void ExpectOneBoxNaming(const char* differs) {
        ASSERT_EQ(BoxesCaptioned(kBoxCaption), 1u) << BoxLog();
        for (const MessageBoxRecord& box : ShownMessageBoxes()) {
            if (box.caption != kBoxCaption) continue;
            EXPECT_NE(box.text.find(std::filesystem::path(b).filename().string() + "：" + differs), std::string::npos)
                << box.text;
        }
    }
    std::string a, b;
};

TEST_P(UnlikeJoin, OkReencodesTheUnlikeFileIntoTheFirstFilesFormat) {
    ASSERT_NO_FATAL_FAILURE(DropBoth());
    PressSave(1018);
    ExpectOneBoxNaming(GetParam().differs);
    const std::vector<std::string> outputs = Outputs();
    ASSERT_EQ(outputs.size(), 1u) << BoxLog();
    const std::string& out = outputs[0];
    EXPECT_EQ(FfmpegDecodeErrors(out), "");
    EXPECT_EQ(FfprobeWarnings(out), "");
    const VideoProbe first = ProbeVideo(a);
    const VideoProbe saved = ProbeVideo(out);
    EXPECT_EQ(saved.width, first.width);
    EXPECT_EQ(saved.height, first.height);
    const std::string fmt = GetParam().pixFmt;
    const Pictures got = DecodePictures(out, fmt, first.width, first.height);
    const Pictures copied = DecodePictures(a, fmt, first.width, first.height);
    const Pictures reencoded = DecodeScaledPictures(b, fmt, first.width, first.height);
    ASSERT_EQ(got.Count(), 2 * kFrames);
    ASSERT_EQ(copied.Count(), kFrames);
    ASSERT_EQ(reencoded.Count(), kFrames);
    for (uint32_t f = 0; f < kFrames; ++f) {
        EXPECT_EQ(Psnr(got.Frame(f), copied.Frame(f), got.frameBytes), 999) << "copied frame " << f;
        EXPECT_GE(Psnr(got.Frame(kFrames + f), reencoded.Frame(f), got.frameBytes), 45) << "re-encoded frame " << f;
    }
}

TEST_P(UnlikeJoin, CancelWritesNothingAndKeepsTheProject) {
    ASSERT_NO_FATAL_FAILURE(DropBoth());
    GoToPlayListIndex(30);
    const PlayList before = Segments();
    SetMessageBoxAnswer([](const MessageBoxRecord& box) { return box.caption == kBoxCaption ? IDCANCEL : IDOK; });
    PressSave(1018);
    SetMessageBoxAnswer(nullptr);
    ExpectOneBoxNaming(GetParam().differs);
    EXPECT_TRUE(Outputs().empty());
    EXPECT_EQ(Segments(), before);
    EXPECT_EQ(glNowIndex, 30u);
    EXPECT_EQ(LoadedCount, 2u);
    EXPECT_TRUE(IsWindowEnabled(MainWnd));
    EXPECT_FALSE(QuitPosted());
}

INSTANTIATE_TEST_SUITE_P(Joins, UnlikeJoin, ::testing::ValuesIn(kJoins),
                         [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

} // namespace
