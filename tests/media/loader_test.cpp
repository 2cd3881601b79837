// The loader: fields of a loaded element, where the new segment goes, the
// read-outs and warnings, and the refusals that must leave the project alone.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell.h"
#include "media/media.h"
#include "media_fixture.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"
#include "support/case_name.h"
#include "support/element_wave.h"

namespace fs = std::filesystem;

namespace {

// A frame size and the size expected after fitting it into the view box, which is 400 by 277.
struct FitCase {
    int32_t frameW, frameH, fitW, fitH;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.frameW << "x" << c.frameH; }

class FitToBoxTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitToBoxTest, FitsIntoTheViewBox) {
    // Width and height go in as the size of the box and come back as the size of the fitted
    // picture, so both must be set before the call.
    int32_t w = kViewBoxWidth, h = kViewBoxHeight;
    FitToBox(w, h, GetParam().frameW, GetParam().frameH);
    EXPECT_EQ(w, GetParam().fitW);
    EXPECT_EQ(h, GetParam().fitH);
}

// The tighter side decides and fractions are dropped: 640x480 is limited by the height, and
// 277*640/480 = 369.3 gives 369. Smaller pictures are enlarged, as 64x48 shows. A strip of 4000x10
// still keeps one line of height.
INSTANTIATE_TEST_SUITE_P(Sizes, FitToBoxTest,
                         ::testing::Values(FitCase{1920, 1080, 400, 225}, FitCase{640, 480, 369, 277},
                                           FitCase{400, 277, 400, 277}, FitCase{100, 100, 277, 277},
                                           FitCase{64, 48, 369, 277}, FitCase{4000, 10, 400, 1}),
                         [](const auto& info) {
                             return "From" + std::to_string(info.param.frameW) + "x" + std::to_string(info.param.frameH);
                         });

// Differs from the Windows PtInRect, which leaves out the right and bottom edges. Here (30,40) is
// inside, and one pixel beyond each side is outside.
TEST(PointInRectInclusiveTest, AllFourEdgesBelongToTheRectangle) {
    Rect r{10, 20, 30, 40};
    struct {
        int32_t x, y, inside;
    } cases[] = {{10, 20, 1}, {30, 40, 1}, {20, 30, 1}, {9, 30, 0}, {31, 30, 0}, {20, 19, 0}, {20, 41, 0}};
    for (const auto& c : cases) EXPECT_EQ(PointInRectInclusive(r, c.x, c.y), c.inside) << c.x << "," << c.y;
}

// A copy of `source` with 32-bit fields of chunks (first of their code)
// set: {code, offset from the chunk's data, value}.
struct FieldPatch {
    const char* chunk;
    size_t offset;
    uint32_t value;
};

// Reads the whole file into memory, overwrites the fields and writes the copy, leaving the source
// as it was. The length does not change, so chunk sizes and offsets in the file stay valid.
void PatchFields(const std::string& source, const std::string& path, const std::vector<FieldPatch>& patches) {
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const FieldPatch& p : patches) {
        // The first match is taken, so for strh and strf this is the first stream in the file.
        size_t at = bytes.find(p.chunk);
        // A fatal failure returns from this helper alone: the copy is not written, but the calling
        // test goes on.
        ASSERT_NE(at, std::string::npos) << p.chunk;
        // The 8 skips the chunk's code and its 32-bit size. Bytes go in lowest first, as AVI
        // stores them: 0x10000020 becomes 20 00 00 10.
        for (int i = 0; i < 4; ++i) bytes[at + 8 + p.offset + i] = char(p.value >> (8 * i));
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

class LoaderTest : public ProgramTest {
protected:
    std::string ControlText(int32_t id) const { return GetWindowText(GetDlgItem(MainWnd, id)); }
    // The bounding box of the segment's region on the timeline. Drop points are worked out from
    // it, so the tests do not depend on fixed pixel positions.
    Rect KukanBox(uint32_t k) const { return RegionBox(glhKukanRgn[k]); }
    // Halving rounds down, so with an even width this is the left one of the two middle pixels.
    // The drop tests count it as part of the left half.
    int32_t KukanMid(uint32_t k) const {
        Rect b = KukanBox(k);
        return b.left + (b.right - b.left) / 2;
    }
};

TEST_F(LoaderTest, AFullHdFileFillsItsElement) {
    std::string path = MakeAvi("hd.avi", "-f lavfi -i testsrc=size=1920x1080:rate=30 -t 1 -c:v mjpeg");
    ASSERT_FALSE(path.empty());
    Drop({path});
    ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
    EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
    EXPECT_EQ(LoadPath[0], path);
    EXPECT_EQ(LoadWidth[0], 1920);
    EXPECT_EQ(LoadHeight[0], 1080);
    // The width is the tighter side here: 1080 lines at this scale make 225, which is within the
    // 277 of the box.
    EXPECT_FLOAT_EQ(LoadScale[0], 400.0f / 1920.0f);
    EXPECT_DOUBLE_EQ(LoadFps[0], 30.0);
    // Whole milliseconds with the fraction dropped: 1000/30 = 33.3 gives 33.
    EXPECT_EQ(LoadMsPerFrame[0], 33);
    EXPECT_EQ(LoadFrSuu[0], 30u);
    EXPECT_EQ(LoadNowIndex[0], 0u);
    EXPECT_EQ(LoadUseFrSuu[0], 30);
    // The clip has no sound track, so the stream stays null and the size zero.
    EXPECT_EQ(LoadpAviAudio[0], nullptr);
    EXPECT_EQ(LoadWaveSize[0], 0u);
    EXPECT_FLOAT_EQ(MaxFps, 30.0f);
    EXPECT_EQ(glNowIndex, 0u);
    EXPECT_EQ(glNowKukanNum, 0u);
    EXPECT_EQ(PosMarkerX, TimelineLeft);
    ASSERT_NE(glMotoDC[0].hdc, nullptr);
    EXPECT_EQ(glMotoDC[0].width, 1920);
    EXPECT_EQ(glMotoDC[0].height, 1080);
    // The element's drawing surface is backed by a file whose name ends in the element number,
    // here 0.
    EXPECT_TRUE(fs::exists(work + "/ファイルマップフォルダ/glMotoDC ZelkamEdit0.txt"));
    EXPECT_EQ(ControlText(IDC_FPS_TEXT), "★　１秒＝約30コマ");
    // The read-out shows the bare file name, while the element keeps the full path.
    EXPECT_EQ(ControlText(IDC_FILE_PATH), "hd.avi");
    EXPECT_EQ(ControlText(IDC_TOTAL_FRAMES), "30");
    // Every frame of MJPEG is a key frame: dragging may decode.
    EXPECT_FALSE(ButtonGetCheck(GetDlgItem(MainWnd, IDC_NO_DRAW_DRAG)));
    EXPECT_EQ(NoDrawWhileDrag, 0);
}

// 30000/1001 is about 29.97 and is shown as 29, so the read-out cuts the fraction off and does not
// round.
TEST_F(LoaderTest, TheRateReadOutShowsWholeFramesPerSecond) {
    std::string path = MakeAvi("ntsc.avi", "-f lavfi -i testsrc=size=64x48:rate=30000/1001 -t 1 -c:v mjpeg");
    Drop({path});
    ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
    EXPECT_EQ(ControlText(IDC_FPS_TEXT), "★　１秒＝約29コマ");
    EXPECT_EQ(LoadMsPerFrame[0], 33);
}

TEST_F(LoaderTest, AnotherFrameRateIsWarnedAboutAndMaxFpsTakesTheLarger) {
    // The slower file comes first, so the larger rate has to replace one already set. The single
    // box belongs to the second drop, as the first had nothing to differ from.
    std::string pal = MakeAvi("pal.avi", "-f lavfi -i testsrc=size=64x48:rate=25 -t 1 -c:v mjpeg");
    Drop({pal});
    Drop({SmallClip()});
    ASSERT_EQ(glKukanSuu, 2u) << BoxLog();
    ASSERT_EQ(ShownMessageBoxes().size(), 1u) << BoxLog();
    EXPECT_EQ(ShownMessageBoxes()[0].caption, "<(_ _)>");
    EXPECT_EQ(ShownMessageBoxes()[0].text,
              "一秒当たりのコマ数が前の動画と違うのできちんと作動しません。ご了承ください。");
    EXPECT_FLOAT_EQ(MaxFps, 30.0f);
    EXPECT_EQ(ControlText(IDC_FPS_TEXT), "★　１秒＝約30コマ");
}

TEST_F(LoaderTest, AVideoWithOneKeyFrameTicksNoDrawWhileDrag) {
    // A key frame interval of 1000 over 60 frames leaves the first frame as the sole key frame.
    // Showing a late frame then means decoding from the start, which is too slow while dragging.
    std::string path = MakeAvi("onekey.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -t 2 -c:v mpeg4 -g 1000");
    Drop({path});
    ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
    EXPECT_TRUE(ButtonGetCheck(GetDlgItem(MainWnd, IDC_NO_DRAW_DRAG)));
    EXPECT_EQ(NoDrawWhileDrag, 1);
}

TEST_F(LoaderTest, PcmSoundIsReadWhereItLiesWithEvenBytesPerFrame) {
    std::string path = MakeAvi("sound.avi",
                               "-f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 "
                               "-t 1 -c:v mjpeg -c:a pcm_s16le -ac 2");
    Drop({path});
    ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
    ASSERT_NE(LoadpAviAudio[0], nullptr);
    // Format tag 1 is plain PCM in the Windows wave format.
    EXPECT_EQ(LoadWaveFmt[0].formatTag, 1);
    EXPECT_EQ(LoadWaveFmt[0].channels, 2);
    // One second of two channels with 16-bit samples is 44100*4 = 176400 bytes. The five percent
    // leave room for where ffmpeg ends the track.
    EXPECT_NEAR(static_cast<double>(LoadWaveSize[0]), 44100.0 * 4, 44100.0 * 4 * 0.05);
    // Mirrors the loader's arithmetic: divide in float, drop the fraction, then raise an odd
    // result by one. With 176400 bytes and 30 frames that is 5880. An odd count would start some
    // frames in the middle of a 16-bit sample.
    uint32_t perFrame = static_cast<uint32_t>(static_cast<float>(LoadWaveSize[0]) / 30.0f);
    if (perFrame % 2) ++perFrame;
    EXPECT_EQ(LoadWaveBytesPerFr[0], perFrame);
    EXPECT_EQ(LoadWaveBytesPerFr[0] % 2, 0u);
    // Nothing is copied at load: the element reads the file's own sound bytes.
    EXPECT_FALSE(fs::exists("ファイルマップフォルダ/ZelkamEdit_LoadAviWaveDataP0.txt"));
    // ffmpeg copies the track out without re-encoding, which gives an independent record of the
    // bytes the element should read.
    const std::string raw = MakeAvi("sound.raw", "-i '" + path + "' -c:a copy -f s16le");
    ASSERT_FALSE(raw.empty());
    std::ifstream in(raw, std::ios::binary);
    const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LoadWaveSize[0], want.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print both strings of about 176 KB.
    EXPECT_TRUE(ElementWaveBytes(0) == want);
}

TEST_F(LoaderTest, AReusedSlotDoesNotKeepTheSoundOfItsLastFile) {
    std::string sound = MakeAvi("sound.avi",
                                "-f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 "
                                "-t 1 -c:v mjpeg -c:a pcm_s16le -ac 2");
    Drop({sound});
    Drop({Clip("silent.avi")});
    ASSERT_EQ(glKukanSuu, 2u) << BoxLog();
    // Segment 0 is the one with sound, and its element is in slot 0. Deleting it leaves that
    // element without a segment.
    glNowKukanNum = 0;
    KukanDelete();
    // The element stays open for undo until no step can bring it back.
    ReleaseHeldElements();
    // Checks that the slot really was freed; otherwise the next file would go elsewhere and the
    // test would prove nothing.
    ASSERT_EQ(LoadpAviFile[0], nullptr);
    Drop({Clip("silent2.avi")});
    ASSERT_EQ(glKukanSuu, 2u) << BoxLog();
    // The new file has to land in slot 0 for the checks below to mean anything. It has no sound
    // track, so whatever sound showed up there would be left over from the old file.
    ASSERT_EQ(glKukanElNum[glNowKukanNum], 0u);
    EXPECT_EQ(LoadpAviAudio[0], nullptr);
    EXPECT_TRUE(ElementWaveBytes(0, 0, 1).empty());
    EXPECT_EQ(LoadWaveSize[0], 0u);
    EXPECT_EQ(LoadWaveBytesPerFr[0], 0u);
}

// Drop-point rule: the left half of a segment (its middle pixel included)
// inserts before it, the right half after it, anywhere else at the end.
TEST_F(LoaderTest, TheDropPointChoosesThePlace) {
    Drop({Clip("a.avi")});
    ASSERT_EQ(glKukanSuu, 1u);
    // The middle pixel still belongs to the left half, so b goes in front of a and becomes the
    // current segment at index 0.
    Drop({Clip("b.avi")}, BandPoint(KukanMid(0)));
    ASSERT_EQ(glKukanSuu, 2u);
    EXPECT_EQ(ElementPath(0), "b.avi");
    EXPECT_EQ(ElementPath(1), "a.avi");
    EXPECT_EQ(glNowKukanNum, 0u);
    EXPECT_EQ(glNowIndex, 0u);

    // One pixel further right is the right half of segment 1. The file goes after it and starts at
    // 60, behind two segments of 30 frames.
    Drop({Clip("c.avi")}, BandPoint(KukanMid(1) + 1));
    ASSERT_EQ(glKukanSuu, 3u);
    EXPECT_EQ(ElementPath(2), "c.avi");
    EXPECT_EQ(glNowKukanNum, 2u);
    EXPECT_EQ(glNowIndex, 60u);
    EXPECT_EQ(PosMarkerX, PlayListIndexToX(60));

    // The same x as in the first case, but the height is off the band, so the file goes to the end
    // of the list.
    Drop({Clip("d.avi")}, Point{KukanMid(0), TimelineTop + 60});
    ASSERT_EQ(glKukanSuu, 4u);
    EXPECT_EQ(ElementPath(3), "d.avi");

    // The right edge of a box still belongs to it: after segment 0.
    Drop({Clip("e.avi")}, BandPoint(KukanBox(0).right));
    ASSERT_EQ(glKukanSuu, 5u);
    EXPECT_EQ(ElementPath(1), "e.avi");
    // Runs up to and including the segment count, because there is one mark more than there are
    // segments: five segments give marks 0, 30 and so on up to 150.
    for (uint32_t k = 0; k <= glKukanSuu; ++k) EXPECT_EQ(glMarkPLIndex[k], 30 * k);
}

TEST_F(LoaderTest, LaterFilesOfADropFollowTheFirst) {
    Drop({Clip("z.avi")});
    // Sorting makes a the first file, and it goes in front of z. Then b follows a; using the drop
    // point again would find a there and put b in front of it.
    Drop({Clip("b.avi"), Clip("a.avi")}, BandPoint(KukanBox(0).left));
    ASSERT_EQ(glKukanSuu, 3u);
    EXPECT_EQ(ElementPath(0), "a.avi");
    EXPECT_EQ(ElementPath(1), "b.avi");
    EXPECT_EQ(ElementPath(2), "z.avi");
    // The file loaded last is the current one, so the position is the start of segment 1, not of
    // the first file dropped.
    EXPECT_EQ(glNowKukanNum, 1u);
    EXPECT_EQ(glNowIndex, 30u);
}

TEST_F(LoaderTest, FiftySegmentsRefuseTheNextDropBeforeOpeningIt) {
    std::vector<std::string> files;
    for (int i = 0; i < 50; ++i) files.push_back(Clip("s" + std::to_string(100 + i) + ".avi"));
    Drop(files);
    ASSERT_EQ(glKukanSuu, 50u) << BoxLog();
    ProjectSnapshot before = ProjectSnapshot::Take();
    // The file does not exist on purpose. An attempt to open it would bring up the open error, so
    // the single limit box shows that the table is checked first.
    Drop({work + "/does-not-exist.avi"});
    EXPECT_EQ(ProjectSnapshot::Take(), before);
    ASSERT_EQ(ShownMessageBoxes().size(), 1u) << BoxLog();
    EXPECT_EQ(ShownMessageBoxes()[0].caption, "限界です。");
    EXPECT_EQ(ShownMessageBoxes()[0].text, "<(_ _)> これ以上、区間を増やせません。");
    EXPECT_EQ(WaitCursorDepth, 0);
}

TEST_F(LoaderTest, FiftyLoadedElementsRefuseANewFile) {
    Drop({Clip("a.avi")});
    ASSERT_EQ(glKukanSuu, 1u);
    LoadedCount = kMaxElements; // as if every slot were filled
    ProjectSnapshot before = ProjectSnapshot::Take();
    Drop({Clip("b.avi")});
    EXPECT_EQ(ProjectSnapshot::Take(), before);
    // Slot 1 is the next free one, and it must still be empty after the refusal.
    EXPECT_EQ(LoadpAviFile[1], nullptr);
    ASSERT_EQ(ShownMessageBoxes().size(), 1u) << BoxLog();
    EXPECT_EQ(ShownMessageBoxes()[0].caption, "ドロップの限界！");
    EXPECT_EQ(ShownMessageBoxes()[0].text, "読み込めるのは50個までです。");
    EXPECT_EQ(WaitCursorDepth, 0);
    // One file is really open, so the count is put back before the program is shut down.
    LoadedCount = 1;
}

// A segment table that refuses the insertion must not leave an element
// that no segment shows.
TEST_F(LoaderTest, AnInsertionRefusedByTheSegmentTableUndoesTheLoad) {
    std::string path = MakeAvi("hundred.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -frames:v 100 -c:v mjpeg");
    Drop({path});
    ASSERT_EQ(glPlayListFrSuu, 100u);
    // A cut at every second frame from 2 to 96 makes 48 cuts and so 49 segments, one below the
    // limit. The last segment keeps frames 96 to 99.
    for (uint32_t at = 2; glKukanSuu < 49; at += 2) {
        glNowIndex = at;
        KukanCut();
    }
    ASSERT_EQ(glMarkPLIndex[1], 2u);
    ClearShownMessageBoxes();
    // Index 2 has no mark within 4 frames by the wrapping rule, so the
    // segment table wants to cut first and has no room for two segments.
    Drop({Clip("b.avi")}, BandPoint(KukanBox(1).left + 1));
    EXPECT_EQ(glKukanSuu, 49u);
    // By the time the table refuses, the file has been opened, so the load has to be taken back:
    // the count, the slot and the current element are as before.
    EXPECT_EQ(LoadedCount, 1u);
    EXPECT_EQ(LoadpAviFile[1], nullptr);
    EXPECT_EQ(glNowElNum, 0u);
    EXPECT_EQ(Captions(), std::vector<std::string>{"限界です。"});
    EXPECT_EQ(WaitCursorDepth, 0);
}

// A video whose start leaves no room for its frames in 32-bit positions
// begins at 0: its frames are shown, not black.
TEST_F(LoaderTest, AVideoStartNearTwoToThe31StillShowsItsFrames) {
    std::string path = work + "/far-start.avi";
    // Offset 28 in strh is the start of the stream. At 0x7FFFFFFF, even the second frame would
    // have a position beyond the signed 32-bit range.
    PatchFields(SmallClip(), path, {{"strh", 28, 0x7FFFFFFF}});
    Drop({path});
    ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
    EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
    EXPECT_EQ(AVIStreamStart(LoadpAviVideo[0]), 0);
    EXPECT_NE(LoadLastFrame[0], nullptr);
    // The last frame is asked for as well, as its position would overflow first. With the start at
    // 0 it is simply the frame count minus one.
    EXPECT_NE(AVIStreamGetFrame(LoadpGetFrame[0], int32_t(LoadFrSuu[0]) - 1), nullptr);
}

// Header fields at extremes that still describe a readable file: it loads,
// and nothing the loader works out from them overflows.
struct HeaderExtreme {
    const char* name;
    std::vector<FieldPatch> patches;
};

class HeaderExtremeTest : public LoaderTest, public ::testing::WithParamInterface<HeaderExtreme> {};

void PrintTo(const HeaderExtreme& e, std::ostream* os) { *os << e.name; }

// Loading may correct a strange field but must not refuse the file, and the drop has to leave a
// decoded frame behind.
TEST_P(HeaderExtremeTest, LoadsWithTimingThatFits) {
    std::string path = work + "/" + GetParam().name + ".avi";
    PatchFields(SmallClip(), path, GetParam().patches);
    Drop({path});
    ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
    // All ones read as a signed 32-bit number is -1, so a negative frame time would show that a
    // field went through without a range check.
    EXPECT_GE(LoadMsPerFrame[0], 0);
    EXPECT_NE(LoadLastFrame[0], nullptr);
}

// avih: dwMicroSecPerFrame 0, dwStreams 24; strh: dwScale 20, dwRate 24, dwStart 28, dwLength 32.
INSTANTIATE_TEST_SUITE_P(Fields, HeaderExtremeTest,
                         ::testing::Values(HeaderExtreme{"frame_time_all_ones", {{"avih", 0, 0xFFFFFFFF}}},
                                           HeaderExtreme{"stream_count_all_ones", {{"avih", 24, 0xFFFFFFFF}}},
                                           HeaderExtreme{"scale_all_ones", {{"strh", 20, 0xFFFFFFFF}}},
                                           HeaderExtreme{"rate_all_ones", {{"strh", 24, 0xFFFFFFFF}}},
                                           HeaderExtreme{"start_all_ones", {{"strh", 28, 0xFFFFFFFF}}},
                                           HeaderExtreme{"length_all_ones", {{"strh", 32, 0xFFFFFFFF}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The captions must match in full and so fix the number of boxes and their order. The texts may
// stop early, so a case can leave the later ones open.
struct BadInput {
    const char* label;
    std::vector<std::string> captions;
    std::vector<std::string> texts; // prefix of the texts, in order
};
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.label; }

class BadInputTest : public LoaderTest, public ::testing::WithParamInterface<BadInput> {
protected:
    // Makes the file for a label and returns its path. The label is part of the file name, so
    // inputs do not collide in the work folder.
    std::string MakeBadInput(const std::string& label) {
        std::string path = work + "/" + label + ".avi";
        // No file is made here: the path itself is the bad input.
        if (label == "missing") return path;
        if (label == "junk") {
            std::ofstream(path, std::ios::binary) << std::string(5000, '\x5a');
        } else if (label == "truncated") {
            std::string bytes;
            std::ifstream in(SmallClip(), std::ios::binary);
            // A hundred bytes hold the beginning of a real AVI header but not all of it, so the
            // file starts correctly and then breaks off.
            bytes.resize(100);
            in.read(bytes.data(), 100);
            std::ofstream(path, std::ios::binary) << bytes;
        } else if (label == "audio-only") {
            fs::copy_file(MakeAvi("audio-only.avi", "-f lavfi -i sine=sample_rate=22050 -t 1 -c:a pcm_s16le"), path);
        } else if (label == "no-decoder") {
            // Renames the codec in a good clip to a code that no decoder answers to. The rest of
            // the file stays readable, so loading gets as far as looking for the decoder.
            PatchedCopy(SmallClip(), path, "MJPG", "QQZZ");
        } else if (label == "no-frames") {
            fs::copy_file(MakeAvi("no-frames.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -frames:v 0 -c:v mjpeg"), path);
        } else if (label == "zero-rate") {
            // No frame duration in the main header, no rate in the video stream header.
            PatchFields(SmallClip(), path, {{"avih", 0, 0}, {"strh", 24, 0}});
        } else if (label == "huge-width") {
            // Offset 32 in avih is the picture width, here set to more than 268 million pixels.
            PatchFields(SmallClip(), path, {{"avih", 32, 0x10000020}});
        } else if (label == "huge-bitmap-height") {
            // Offset 8 in strf is the height in the bitmap header, which is stored apart from the
            // sizes in avih. A check on the main header alone would miss it.
            PatchFields(SmallClip(), path, {{"strf", 8, 0x10000020}});
        }
        return path;
    }
};

// The texts of the boxes for a missing decoder, in the order shown. The second box names the codec
// and so differs by file, which is why the cases below write that text out themselves.
const std::vector<std::string> kCodecMissing = {
    "そのファイルを解凍するツールを検出できませんでした。",
    "",
    "そのコーデックをインストール(無料)するか、別のコーデックに変換するかしてください。<(;_ _)>",
    "現在インストールされているコーデックは次のとおりです。",
};

TEST_P(BadInputTest, GetsTheMessagesAndLeavesTheProjectAlone) {
    Drop({Clip("good.avi")});
    ASSERT_EQ(glKukanSuu, 1u);
    // Moves off frame 0 first. A refused load that reset the position to the start would go
    // unnoticed if the position were already there.
    glNowIndex = 10;
    ResolvePlayListIndex();
    LoadNowIndex[0] = 10;
    ClearShownMessageBoxes();
    ProjectSnapshot before = ProjectSnapshot::Take();
    Drop({MakeBadInput(GetParam().label)});
    EXPECT_EQ(ProjectSnapshot::Take(), before);
    // Whatever was opened before the refusal must be closed again, leaving the next slot empty.
    EXPECT_EQ(LoadpAviFile[1], nullptr);
    EXPECT_EQ(LoadNowIndex[0], 10u);
    EXPECT_EQ(Captions(), GetParam().captions) << BoxLog();
    std::vector<std::string> texts = Texts();
    // Stops at the shorter list, so a missing box is reported by the caption check above and does
    // not cause a read past the end here.
    for (size_t i = 0; i < GetParam().texts.size() && i < texts.size(); ++i) {
        if (GetParam().texts[i].empty()) continue;
        EXPECT_EQ(texts[i], GetParam().texts[i]);
    }
    EXPECT_EQ(WaitCursorDepth, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(MainWnd, IDC_SPLIT_SAVE)));
    // The view still paints the element that was current.
    SendMessage(MainWnd, WM_PAINT, 0, 0);
    EXPECT_EQ(glNowElNum, 0u);
}

// Four boxes about the missing decoder, then the list of installed encoders.
const std::vector<std::string> kCodecCaptions = {"AVIFileOpen", "AVIFileOpen", "AVIFileOpen", "AVIFileOpen",
                                                 "現在インストールされているコーデック"};
// The same five boxes after one more: without a video stream its information cannot be read, and
// the loader still goes on to look for a decoder.
const std::vector<std::string> kNoVideoCaptions = {"AVIStreamInfo", "AVIFileOpen", "AVIFileOpen", "AVIFileOpen",
                                                   "AVIFileOpen", "現在インストールされているコーデック"};

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputTest,
    ::testing::Values(BadInput{"missing", {"AVIFileOpen"}, {"open エラー"}},
                      BadInput{"junk", {"AVIFileOpen"}, {"open エラー"}},
                      BadInput{"truncated", {"AVIFileOpen"}, {"open エラー"}},
                      BadInput{"no-decoder", kCodecCaptions,
                               {kCodecMissing[0], "コーデック=QQZZ", kCodecMissing[2], kCodecMissing[3]}},
                      BadInput{"no-frames", {"AVIStreamInfo"}, {"AVIStreamInfo エラー"}},
                      BadInput{"zero-rate", {"AVIFileOpen"}, {"AVIFileInfo エラー"}},
                      // Frame sizes no codec makes are refused before anything is sized from them.
                      BadInput{"huge-width", {"AVIFileOpen"}, {"AVIFileInfo エラー"}},
                      BadInput{"huge-bitmap-height", {"AVIFileOpen"}, {"AVIFileInfo エラー"}},
                      // No video stream: no stream information, then no decoder.
                      BadInput{"audio-only", kNoVideoCaptions,
                               {"AVIStreamInfo エラー", kCodecMissing[0], "コーデック=", kCodecMissing[2],
                                kCodecMissing[3]}}),
    [](const ::testing::TestParamInfo<BadInput>& info) {
        // gtest takes letters, digits and underscores in test names, so labels with a hyphen are
        // converted.
        return TestNameOf(info.param.label);
    });

TEST_F(LoaderTest, TheCompressorListNamesTheInstalledEncoders) {
    Drop({PatchedCopy(SmallClip(), work + "/nodec.avi", "MJPG", "QQZZ")});
    ASSERT_FALSE(ShownMessageBoxes().empty());
    const MessageBoxRecord& list = ShownMessageBoxes().back();
    EXPECT_EQ(list.caption, "現在インストールされているコーデック");
    // Looks for the names one by one, so the test does not depend on their order or on which
    // encoders this machine has.
    for (const std::string& name : InstalledCompressors()) EXPECT_NE(list.text.find(name), std::string::npos) << name;
    EXPECT_EQ(LoadedCount, 0u);
    EXPECT_EQ(LoadpAviFile[0], nullptr);
}

TEST_F(LoaderTest, ASegmentSwapShowsTheNewFileInThatSegment) {
    std::string a = Clip("a.avi");
    // Both segments start out on element 0. After the swap segment 0 must still use it, so the new
    // file needs a slot of its own and cannot replace the old one.
    Drop({a, a});
    ASSERT_EQ(glKukanSuu, 2u);
    ClearShownMessageBoxes();
    std::string fps = ControlText(IDC_FPS_TEXT);
    // Returns 1 on success and 0 on refusal. The second argument is the segment, not the element.
    ASSERT_EQ(AviLoadKukanSwap(Clip("swap.avi"), 1), 1);
    EXPECT_EQ(glKukanElNum[1], 1u);
    EXPECT_EQ(glKukanElNum[0], 0u);
    EXPECT_EQ(glKukanStartInEl[1], 0u);
    EXPECT_EQ(LoadPath[1], work + "/swap.avi");
    EXPECT_EQ(LoadedCount, 2u);
    EXPECT_EQ(glNowKukanNum, 1u);
    EXPECT_EQ(glNowIndex, 30u);
    EXPECT_EQ(glNowElNum, 1u);
    EXPECT_EQ(LoadNowIndex[1], 0u);
    // A swap leaves the new element without a drawing surface, whereas a drop creates one at load.
    // Code that draws after a swap cannot count on it being there.
    EXPECT_EQ(glMotoDC[1].hdc, nullptr);
    // The rate read-out is not rewritten by a swap either.
    EXPECT_EQ(ControlText(IDC_FPS_TEXT), fps);
    EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
    EXPECT_EQ(WaitCursorDepth, 0);
}

TEST_F(LoaderTest, ASegmentSwapWithoutDecoderShowsOnlyTheFirstMessage) {
    Drop({Clip("a.avi")});
    ClearShownMessageBoxes();
    ProjectSnapshot before = ProjectSnapshot::Take();
    // A drop of the same file shows four boxes and the encoder list. The swap stops after the
    // first box and reports the refusal through its return value.
    EXPECT_EQ(AviLoadKukanSwap(PatchedCopy(SmallClip(), work + "/nodec.avi", "MJPG", "QQZZ"), 0), 0);
    EXPECT_EQ(ProjectSnapshot::Take(), before);
    EXPECT_EQ(Texts(), std::vector<std::string>{kCodecMissing[0]});
    EXPECT_EQ(WaitCursorDepth, 0);
}

TEST_F(LoaderTest, RealRecordingsLoad) {
    for (const char* name : {"tscc_oneminute.avi", "cinepak_pcitva15.avi", "msvideo1_clock-cram16.avi"}) {
        std::string path = SamplePath(name);
        // The sample files are optional: without them the test is skipped, not failed, and this
        // leaves the whole test, not just the loop.
        if (path.empty()) GTEST_SKIP() << "samples absent";
        // Dropped one at a time, so slots 0 to 2 follow the order of the list above and not the
        // sorted order within a single drop.
        Drop({path});
    }
    EXPECT_EQ(glKukanSuu, 3u) << BoxLog();
    EXPECT_EQ(LoadFrSuu[0], 849u);
    EXPECT_EQ(LoadWidth[0], 548);
    EXPECT_NE(LoadpAviAudio[0], nullptr);
    EXPECT_GT(LoadWaveSize[0], 0u);
    EXPECT_EQ(LoadFrSuu[1], 152u);
    EXPECT_EQ(LoadFrSuu[2], 30u);
}

} // namespace
