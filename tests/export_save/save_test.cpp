// The save commands as a user meets them: their refusals, the stream-edit
// save of one segment, output names, and what a failing disk leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "export/export.h"
#include "media/media_fixture.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "project/editing.h"
#include "project/project.h"
#include "support/fixture_tool.h"
#include "support/outside_tools.h"
#include "support/play_list_state.h"

namespace fs = std::filesystem;

namespace {

// Recorded boxes are compared with these strings in full. kClosingCaption belongs to a save that
// closes the program afterwards; with glStayAfterSave set the caption is a different one, so
// SavedBoxShown does not recognise such a save.
constexpr const char* kWholeVideoOnly = "この処理は1つの動画まるごとでないとダメです。";
constexpr const char* kClosingCaption = "（‘ v‘） このソフトは１度保存すると自動的に閉じます。";

// Gives each test an empty `dest` folder under `work` and makes it the save destination. Tests
// drive the program through Click, then judge it by the recorded message boxes, glLastSaveOutcome
// and the files found in `dest`.
class SaveTest : public ProgramTest {
protected:
    std::string dest;

    void SetUp() override {
        ProgramTest::SetUp();
        dest = work + "/dest";
        fs::create_directories(dest);
        glHozonSakiPath = dest;
        // The outcome is a global that would carry over from the test before.
        // NoUsableDestinationStopsTheSave relies on this reset, since it expects None to be still
        // there after a refused save.
        glLastSaveOutcome = SaveOutcome::None;
        ClearPlayedSoundFiles();
    }
    void TearDown() override {
        // The write budget and the name limits are global too, and a failing ASSERT returns from a
        // test before its own reset. Restoring them here keeps one failure from spreading to later
        // tests.
        SetWriteBudget(-1);
        SetOutputNameLimits(255, 4095);
        ProgramTest::TearDown();
    }

    // 90 frames at 30 fps, every frame a key frame, PCM sound at `rate`.
    static std::string ClipWithSound(uint32_t rate, int channels) {
        // Rate and channel count are part of the name, so variants of the clip never share one
        // file.
        std::string name = "snd" + std::to_string(rate) + "_" + std::to_string(channels) + ".avi";
        return MakeAvi(name, "-f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i sine=f=440:sample_rate=" +
                                 std::to_string(rate) + " -t 3 -ac " + std::to_string(channels) +
                                 " -c:v mjpeg -c:a pcm_s16le");
    }
    // 60 frames, a key frame every 10.
    static std::string GopClip() {
        // No B-frames, so frames are stored in display order. Key frames are 0, 10, 20 and so on:
        // a cut at 15 or 25 lands between two of them, while one at 30 would not.
        return MakeAvi("gop.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -t 2 -c:v mpeg4 -g 10 -bf 0");
    }

    // The copy's name decides the output names a test expects, such as a.avi giving aE.avi. It
    // also lets a test damage its source without touching the generated clip.
    std::string Copy(const std::string& from, const std::string& name) {
        std::string to = work + "/" + name;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        return to;
    }

    // `index` counts positions in the joined play list, not frames of a file. After the first 15
    // frames are deleted, position 0 is frame 15 of the source. The position is set and resolved
    // first because KukanCut takes no argument.
    static void CutAt(uint32_t index) {
        glNowIndex = index;
        ResolvePlayListIndex();
        KukanCut();
    }
    // `index` is any position inside the segment to delete, not the segment's number. With
    // segments at 0-44, 45-69 and 70-104, an index of 50 removes the 25 frames of the middle one.
    static void DeleteSegmentAt(uint32_t index) {
        glNowIndex = index;
        ResolvePlayListIndex();
        KukanDelete();
    }
    // Goes through the window's command handling instead of calling a save function, so refusals,
    // message boxes and the enabled state of the window are covered as well.
    static void Click(int32_t id) { SendMessage(MainWnd, WM_COMMAND, MakeWord(uint16_t(id), BN_CLICKED), 0); }

    std::vector<std::string> DestFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dest)) names.push_back(e.path().filename().string());
        // A directory iterator gives no fixed order, and the expected lists are compared whole. In
        // byte order '.' comes before '0', which is why ae.avi stands before ae0.avi in them.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Searches every box recorded since the last clear, so a test that saves more than once must
    // clear the record in between or it would see the earlier success.
    bool SavedBoxShown() const {
        for (const MessageBoxRecord& box : ShownMessageBoxes())
            if (box.caption == kClosingCaption) return true;
        return false;
    }
};

struct Streams {
    int32_t frames = 0;
    int32_t sound = -1; // samples; -1 without a sound stream
    std::vector<uint32_t> sizes;
};

// Reads an output back through the AVI stream functions. A file whose video stream cannot be
// opened gives the defaults, 0 frames and sound -1, so a missing output shows up as a wrong frame
// count.
Streams Read(const std::string& path) {
    Streams s;
    AviStream* v = nullptr;
    AviStream* a = nullptr;
    if (AVIStreamOpenFromFile(&v, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE) != 0) return s;
    s.frames = AVIStreamLength(v);
    for (int32_t i = 0; i < s.frames; ++i) {
        int32_t bytes = 0;
        // With no buffer the call only reports the size of the frame, which is all that is kept
        // here.
        AVIStreamRead(v, i, 1, nullptr, 0, &bytes, nullptr);
        s.sizes.push_back(uint32_t(bytes));
    }
    // Failing to open a sound stream is the normal result for a silent file. It leaves -1, which
    // stays distinct from 0, a sound stream that exists but is empty.
    if (AVIStreamOpenFromFile(&a, path, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE) == 0) s.sound = AVIStreamLength(a);
    AVIStreamRelease(v);
    AVIStreamRelease(a);
    return s;
}

TEST_F(SaveTest, NothingToSaveLeavesTheWindowUsable) {
    Click(IDC_SAVE);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0], "（；‘ v‘）/　動画がドロップされていないので保存するモノがありません");
    EXPECT_EQ(Captions()[0], "保存する");
    // A refusal has to leave the window enabled and the wait cursor count balanced at 0, or the
    // user could not go on working.
    EXPECT_TRUE(IsWindowEnabled(MainWnd));
    EXPECT_EQ(WaitCursorDepth, 0);
}

TEST_F(SaveTest, WholeVideoCommandsRefuseAnythingElse) {
    std::string a = Clip("a.avi"), b = Clip("b.avi");
    for (int32_t command : {IDC_MUTE, IDC_SPLIT_AV}) {
        ClearShownMessageBoxes();
        Drop({a, b});
        Click(command);
        ASSERT_FALSE(Texts().empty());
        EXPECT_EQ(Texts().back(), kWholeVideoOnly) << command;
        // glMarkPLIndex[1] is where the second segment starts, so this deletes b.avi and leaves
        // a.avi whole. The cut at 10 then splits it, which tests the second reason to refuse: one
        // file, but not in one piece.
        DeleteSegmentAt(glMarkPLIndex[1]);
        CutAt(10);
        ClearShownMessageBoxes();
        Click(command);
        ASSERT_FALSE(Texts().empty());
        EXPECT_EQ(Texts().back(), kWholeVideoOnly) << command << " after a cut";
        while (glKukanSuu) DeleteSegmentAt(0);
    }
    EXPECT_TRUE(DestFiles().empty());
}

TEST_F(SaveTest, MuteWorksOnTheFileLeftWhenTheFirstWasDeleted) {
    Drop({Clip("a.avi"), Copy(ClipWithSound(44100, 2), "b.avi")});
    // With a.avi gone, both the name and the content must come from b.avi. The source has sound,
    // so the -1 below shows that the command removed it.
    DeleteSegmentAt(0);
    ASSERT_EQ(LoadedCount, 1u);
    Click(IDC_MUTE);
    ASSERT_TRUE(SavedBoxShown()) << BoxLog();
    EXPECT_EQ(DestFiles(), std::vector<std::string>{"bEVideo.avi"});
    Streams got = Read(dest + "/bEVideo.avi");
    EXPECT_EQ(got.frames, 90);
    EXPECT_EQ(got.sound, -1);
}

TEST_F(SaveTest, SplitSaveChecksTheSegments) {
    Drop({Clip("a.avi")});
    Click(IDC_SPLIT_SAVE);
    EXPECT_EQ(Texts().back(), "<(_ _)> 区間数が条件に合いません。");
    EXPECT_EQ(Captions().back(), "分割保存の条件に当てはまりません");
    // Cuts at 10 and 20 make three segments, and deleting the first leaves two. The count now
    // passes, so the next check must refuse, because the first segment starts at frame 10 and not
    // at 0.
    CutAt(10);
    CutAt(20);
    DeleteSegmentAt(0);
    Click(IDC_SPLIT_SAVE);
    EXPECT_EQ(Texts().back(), "<(_ _)> 最初の区間の先頭が元の動画の先頭になっていません。");
    EXPECT_TRUE(DestFiles().empty());
}

TEST_F(SaveTest, SplitSaveWritesBothSegments) {
    Drop({Copy(ClipWithSound(44100, 2), "a.avi")});
    CutAt(40);
    Click(IDC_SPLIT_SAVE);
    ASSERT_TRUE(SavedBoxShown()) << BoxLog();
    EXPECT_EQ(DestFiles(), (std::vector<std::string>{"ae.avi", "ae0.avi"}));
    Streams first = Read(dest + "/ae.avi"), second = Read(dest + "/ae0.avi");
    EXPECT_EQ(first.frames, 40);
    EXPECT_EQ(second.frames, 50);
    // Sound is split exactly at the frame: 44100 / 30 = 1470 samples a frame, so 58800 samples for
    // 40 frames and 73500 for 50. Together they are the whole 3 seconds.
    EXPECT_EQ(first.sound, 40 * 44100 / 30);
    EXPECT_EQ(second.sound, 50 * 44100 / 30);
}

// The project as the split save found it, field by field.
void ExpectProjectAsBefore(const ProjectSnapshot& before, const std::vector<uint32_t>& shownBefore,
                           float framesPerPixelBefore) {
    // Each field has its own check, so a failure names what was not restored; one comparison of
    // the whole snapshot would only say that something differs.
    const ProjectSnapshot now = ProjectSnapshot::Take();
    EXPECT_EQ(now.kukanSuu, before.kukanSuu);
    EXPECT_EQ(now.markSuu, before.markSuu);
    EXPECT_EQ(now.playListFrSuu, before.playListFrSuu);
    EXPECT_EQ(now.loadedCount, before.loadedCount);
    EXPECT_EQ(now.nowIndex, before.nowIndex);
    EXPECT_EQ(now.nowKukanNum, before.nowKukanNum);
    EXPECT_EQ(now.nowElNum, before.nowElNum);
    EXPECT_EQ(now.marks, before.marks);
    EXPECT_EQ(now.elNums, before.elNums);
    EXPECT_EQ(now.starts, before.starts);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(LoadNowIndex), std::end(LoadNowIndex)), shownBefore);
    EXPECT_EQ(FramesPerPixel, framesPerPixelBefore);
}

// One point at which the disk fills during a split save. A first output that was already finished
// stays when the second save fails, hence outputsLeft is 1 for that case.
struct SplitFailure {
    const char* name;
    double budgetOfSource; // the disk fills after this share of the source's size
    size_t outputsLeft;
};

// The second segment starts inside a group of pictures: its save plans a
// re-encoded head, which splits segments and loads the piece into a slot.
TEST_F(SaveTest, FailedSplitSaveLeavesTheProjectAsItWas) {
    const std::string src = Copy(MakeAvi("gop_snd.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i "
                                                        "sine=f=440:sample_rate=44100 -t 2 -c:v mpeg4 -g 10 -bf 0 "
                                                        "-c:a pcm_s16le"),
                                 "a.avi");
    // A budget of 0 stops the very first write. Half the source's size is enough for the first
    // segment, 15 of the 60 frames, and runs out during the second, which holds the other 45.
    const SplitFailure cases[] = {{"first_save", 0.0, 0}, {"second_save", 0.5, 1}};
    for (const SplitFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run in one test, so the outputs and segments of the case before are removed
        // first.
        for (const std::string& name : DestFiles()) fs::remove(dest + "/" + name);
        while (glKukanSuu) DeleteSegmentAt(0);
        Drop({src});
        CutAt(15);
        // The position is put inside the second segment, away from 0, so that a save which moves
        // it and does not put it back is noticed.
        GoToPlayListIndex(40);
        const ProjectSnapshot before = ProjectSnapshot::Take();
        const std::vector<uint32_t> shown(std::begin(LoadNowIndex), std::end(LoadNowIndex));
        const float framesPerPixel = FramesPerPixel;
        const int32_t markerX = PosMarkerX;
        ClearShownMessageBoxes();
        SetWriteBudget(int64_t(double(fs::file_size(src)) * c.budgetOfSource));
        Click(IDC_SPLIT_SAVE);
        SetWriteBudget(-1);
        EXPECT_FALSE(SavedBoxShown()) << BoxLog();
        EXPECT_TRUE(glLastSaveOutcome == SaveOutcome::Failed || glLastSaveOutcome == SaveOutcome::PieceFailed);
        EXPECT_EQ(DestFiles().size(), c.outputsLeft) << BoxLog();
        ExpectProjectAsBefore(before, shown, framesPerPixel);
        EXPECT_EQ(PosMarkerX, markerX) << "the marker stands at the position again";
    }
}

struct StreamEditCase {
    const char* name;
    uint32_t cut;
    bool keepHead;        // delete the tail (else the head)
    const char* typed;    // the save-name field
    const char* existing; // a file already in the destination
    const char* output;
};
void PrintTo(const StreamEditCase& c, std::ostream* os) { *os << c.name; }

// The save adds "e" to the base name and then one "0" for each name already taken: ae.avi,
// ae0.avi, ae00.avi. A typed name replaces the base, so "x" gives xe.avi. Every frame of the clip
// is a key frame, so a head deleted at 30 can be cut without re-encoding.
const StreamEditCase kStreamEditCases[] = {
    {"head_kept", 30, true, "", nullptr, "ae.avi"},
    {"head_deleted_at_key", 30, false, "", nullptr, "ae.avi"},
    {"typed_name", 30, true, "x", nullptr, "xe.avi"},
    {"typed_name_taken", 30, true, "x", "xe.avi", "xe0.avi"},
    {"two_taken", 30, true, "", "ae.avi ae0.avi", "ae00.avi"},
};

// Only the parameter interface is added, since SaveTest already derives from testing::Test and
// TestWithParam would bring in that base a second time.
class StreamEdit : public SaveTest, public testing::WithParamInterface<StreamEditCase> {};

TEST_P(StreamEdit, CutsTheSegmentWithItsExactSound) {
    const StreamEditCase& c = GetParam();
    std::string src = Copy(ClipWithSound(48000, 1), "a.avi");
    Drop({src});
    if (c.existing) {
        // `existing` may hold several names separated by blanks, and each becomes a file in the
        // destination.
        std::istringstream names(c.existing);
        for (std::string n; names >> n;) std::ofstream(dest + "/" + n) << "earlier output";
    }
    SetWindowText(GetDlgItem(MainWnd, 1013), c.typed);
    CutAt(c.cut);
    // The second segment starts at the cut itself. Deleting at 30 drops frames 30-89 and keeps 30,
    // while deleting at 0 drops the head and keeps 60.
    DeleteSegmentAt(c.keepHead ? c.cut : 0);
    // Taken before the save, so the expectation comes from the user's cut. With one segment left,
    // glMarkPLIndex[1] is its end and so its length: for a deleted head, first is 30 and frames is
    // 60.
    uint32_t first = glKukanStartInEl[0], frames = glMarkPLIndex[1];
    Click(IDC_SAVE);
    ASSERT_TRUE(SavedBoxShown()) << BoxLog();
    EXPECT_EQ(glLastSaveOutcome, SaveOutcome::StreamEdit);
    std::string out = dest + "/" + c.output;
    ASSERT_TRUE(fs::exists(out)) << BoxLog();
    EXPECT_EQ(ToolComplaints(out), "");
    Streams got = Read(out), whole = Read(src);
    ASSERT_EQ(uint32_t(got.frames), frames);
    // Compressed sizes that agree frame by frame with the source show that the right range was
    // copied and not encoded again.
    EXPECT_EQ(got.sizes, std::vector<uint32_t>(whole.sizes.begin() + first, whole.sizes.begin() + first + frames));
    // 48000 / 30 = 1600 samples a frame, so 48000 samples for 30 frames and 96000 for 60.
    EXPECT_EQ(got.sound, int32_t(frames * 48000 / 30));
    ASSERT_FALSE(PlayedSoundFiles().empty());
    EXPECT_EQ(PlayedSoundFiles().back(), glBuhinFolder + "/刀で切る音？.wav");
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamEdit, testing::ValuesIn(kStreamEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveTest, StreamEditDeclinesWhatItCannotCut) {
    Drop({Copy(GopClip(), "g.avi")});
    // AviKeyFrCutHozon returns 1 when it saved, 0 when the project is not one it can cut, and -1
    // when a step failed. Declining must leave no file, which the last check of this test
    // confirms.
    EXPECT_EQ(AviKeyFrCutHozon(), 0) << "the whole file";
    CutAt(15);
    DeleteSegmentAt(0);
    EXPECT_EQ(AviKeyFrCutHozon(), 0) << "a head deleted mid-GOP";
    CutAt(25);
    EXPECT_EQ(AviKeyFrCutHozon(), 0) << "two segments";
    EXPECT_TRUE(DestFiles().empty());
}

// The bytes of every sound chunk (block or frame) of a file, and the seconds one lasts.
struct SoundChunks {
    std::vector<std::string> chunks;
    double seconds = 0;
};
// Reads the sound block by block as stored, without decoding. A file without sound, or a stream
// with a rate of 0, gives seconds = 0; callers must check for that before dividing by it.
SoundChunks ReadSoundChunks(const std::string& path) {
    SoundChunks s;
    AviStream* a = nullptr;
    if (AVIStreamOpenFromFile(&a, path, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE) != 0) return s;
    AviStreamInfo info;
    AVIStreamInfo(a, &info);
    s.seconds = info.rate ? double(info.scale) / info.rate : 0;
    // Positions run from the stream's own start, which need not be 0.
    for (int32_t i = AVIStreamStart(a); i < AVIStreamStart(a) + AVIStreamLength(a); ++i) {
        int32_t bytes = 0;
        // The first read, without a buffer, asks for the size of the block; the second fetches the
        // bytes into a string of that size.
        AVIStreamRead(a, i, 1, nullptr, 0, &bytes, nullptr);
        std::string chunk(size_t(bytes), '\0');
        AVIStreamRead(a, i, 1, chunk.data(), bytes, &bytes, nullptr);
        s.chunks.push_back(chunk);
    }
    AVIStreamRelease(a);
    return s;
}

struct CompressedCase {
    const char* name;
    const char* args;
    const char* codec; // as ffprobe names it
};
void PrintTo(const CompressedCase& c, std::ostream* os) { *os << c.name; }

const CompressedCase kCompressedCases[] = {
    {"mp3", "-ar 44100 -ac 2 -c:a libmp3lame -b:a 128k", "mp3"},
    {"adpcm_ms", "-ar 22050 -ac 2 -c:a adpcm_ms", "adpcm_ms"},
    {"adpcm_ima", "-ar 22050 -ac 1 -c:a adpcm_ima_wav", "adpcm_ima_wav"},
};

// Compressed sound can only be cut between blocks, so unlike StreamEdit this fixture's test allows
// the sound to start up to half a block away from the picture.
class CompressedSound : public SaveTest, public testing::WithParamInterface<CompressedCase> {};

// One segment from a key frame keeps its compressed sound: the source's own
// blocks, whole, from the one whose start lies nearest the first frame.
TEST_P(CompressedSound, OneSegmentKeepsTheSourcesBlocksAndTheTypedName) {
    const CompressedCase& c = GetParam();
    const std::string src =
        Copy(MakeAvi(std::string("c_") + c.name + ".avi",
                     "-f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i sine=f=440:sample_rate=44100 -t 3 "
                     "-c:v mjpeg -avoid_negative_ts disabled " + std::string(c.args)),
             "m.avi");
    Drop({src});
    // Frame 31 starts at 1.033 s, a time that need not fall on a block boundary, so the rounding
    // to the nearest block matters.
    const uint32_t first = 31;
    CutAt(first);
    DeleteSegmentAt(0);
    SetWindowText(GetDlgItem(MainWnd, 1013), "x");
    Click(IDC_SAVE);
    ASSERT_TRUE(SavedBoxShown()) << BoxLog();
    EXPECT_EQ(glLastSaveOutcome, SaveOutcome::StreamEdit);
    EXPECT_EQ(DestFiles(), std::vector<std::string>{"xe.avi"});
    const std::string out = dest + "/xe.avi";
    EXPECT_EQ(ToolComplaints(out), "");
    EXPECT_EQ(RunCapture("ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 '" + out + "'"),
              std::string(c.codec) + "\n");
    const SoundChunks whole = ReadSoundChunks(src), kept = ReadSoundChunks(out);
    ASSERT_GT(whole.seconds, 0);
    const double frameTime = first / 30.0;
    // Adding 0.5 before truncating rounds to the nearest block. For MP3 frames of 1152 samples at
    // 44100 Hz, about 0.0261 s each, 1.0333 / 0.0261 is about 39.6 and gives block 40. The next
    // check confirms that this is no more than half a block off.
    const size_t block = size_t(frameTime / whole.seconds + 0.5);
    EXPECT_LE(std::abs(double(block) * whole.seconds - frameTime), whole.seconds / 2);
    ASSERT_FALSE(kept.chunks.empty());
    // Must hold before std::equal, which would otherwise read past the end of the source's blocks.
    ASSERT_LE(block + kept.chunks.size(), whole.chunks.size());
    EXPECT_TRUE(std::equal(kept.chunks.begin(), kept.chunks.end(), whole.chunks.begin() + long(block)));
    // The 59 remaining frames last 1.967 s. Whole blocks cannot match that exactly, so one block
    // of difference is allowed.
    EXPECT_NEAR(double(kept.chunks.size()) * whole.seconds, (90 - first) / 30.0, whole.seconds);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CompressedSound, testing::ValuesIn(kCompressedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveTest, StreamEditNamesTheStepThatFailed) {
    Drop({Clip("a.avi")});
    CutAt(10);
    DeleteSegmentAt(0);
    ClearShownMessageBoxes();
    // Makes the information query fail for the stream of the first segment's element. The setting
    // is global, so it is cleared right after the call and before any check that could leave the
    // test.
    AviFailStreamInfoOf(LoadpAviVideo[glKukanElNum[0]]);
    const int32_t saved = AviKeyFrCutHozon();
    AviFailStreamInfoOf(nullptr);
    EXPECT_EQ(saved, -1);
    ASSERT_EQ(ShownMessageBoxes().size(), 1u) << BoxLog();
    EXPECT_EQ(Texts()[0], "AVIStreamInfo エラー");
    EXPECT_EQ(Captions()[0], "AVIStreamInfo");
    EXPECT_TRUE(DestFiles().empty());
}

TEST_F(SaveTest, StreamEditOfASilentFileSavesOneStream) {
    Drop({Clip("a.avi")});
    CutAt(10);
    DeleteSegmentAt(0);
    ASSERT_EQ(AviKeyFrCutHozon(), 1) << BoxLog();
    Streams got = Read(dest + "/ae.avi");
    EXPECT_EQ(got.frames, 20);
    EXPECT_EQ(got.sound, -1);
}

TEST_F(SaveTest, OutputNamesGrowOneLetterAtATime) {
    Drop({Clip("a.AVI")});
    // The names follow the element the last save chose, not a slot an earlier test left there.
    ChooseHozonMotoEl();
    // Asking for a name does not reserve it. The name grows only once a file with it exists in the
    // destination, which is why the test writes one between the calls.
    EXPECT_EQ(HozonOutputName(), dest + "/aE.avi");
    std::ofstream(dest + "/aE.avi") << "x";
    EXPECT_EQ(HozonOutputName(), dest + "/aEE.avi");
    // aE.avi does not block this base, because a separation writes aEAudio.wav and aEVideo.avi.
    // Once aEAudio.wav exists, the base grows to aEE.
    EXPECT_EQ(SeparationBase(), dest + "/aE");
    std::ofstream(dest + "/aEAudio.wav") << "x";
    EXPECT_EQ(SeparationBase(), dest + "/aEE");
}

// Everything a second save starts from, field by field.
struct SaveStart {
    // Combines the project tables with what the window shows, so a save that restores the data but
    // leaves stale texts or a moved marker is caught too.
    ProjectSnapshot tables;
    std::vector<int32_t> useFrSuu;
    std::vector<uint32_t> nowInEl;
    int32_t markerX;
    float framesPerPixel, maxFps;
    std::string nowFrame, totalFrames, totalTime;
    static SaveStart Take() {
        SaveStart s{ProjectSnapshot::Take(), {}, {}, PosMarkerX, FramesPerPixel, MaxFps,
                    GetWindowText(GetDlgItem(MainWnd, IDC_NOW_FRAME)), GetWindowText(GetDlgItem(MainWnd, IDC_TOTAL_FRAMES)),
                    GetWindowText(GetDlgItem(MainWnd, 1003))};
        // Slots without a file are skipped, so numbers left behind in a slot that a piece used for
        // a while do not count as a change.
        for (int32_t i = 0; i < kElementSlots; ++i) {
            if (!LoadpAviFile[i]) continue;
            s.useFrSuu.push_back(LoadUseFrSuu[i]);
            s.nowInEl.push_back(LoadNowIndex[i]);
        }
        return s;
    }
    // Floats are compared exactly as well: the scale has to come back as the same value, not as
    // one that is nearly equal.
    bool operator==(const SaveStart&) const = default;
};

TEST_F(SaveTest, StayingOpenKeepsTheProjectForTheNextSave) {
    glStayAfterSave = true;
    Drop({Copy(GopClip(), "a.avi"), Copy(GopClip(), "b.avi")});
    // Segment heads mid-GOP in both files: planning splits segments and loads pieces.
    CutAt(15);
    DeleteSegmentAt(0);
    CutAt(70);
    // Segment deleted before the save (none for the first), where the position is put, frames saved.
    struct Step {
        int32_t deleted;
        uint32_t at, frames;
        const char* output;
    };
    // 120 frames less the deleted 15 are 105, with segments at 0-44, 45-69 and 70-104. The second
    // step deletes the one around 50, 25 frames, and leaves 80. Its name is aEE.avi because the
    // first step's aE.avi is still there.
    const Step steps[] = {{-1, 80, 105, "aE.avi"}, {50, 30, 80, "aEE.avi"}};
    for (const Step& step : steps) {
        if (step.deleted >= 0) DeleteSegmentAt(uint32_t(step.deleted));
        SetWindowText(GetDlgItem(MainWnd, IDC_JUMP_FRAME), std::to_string(step.at));
        Click(IDC_JUMP_OK);
        const SaveStart before = SaveStart::Take();
        ClearShownMessageBoxes();
        Click(IDC_SAVE);
        ASSERT_EQ(Captions().back(), "（‘ v‘） 保存しました") << BoxLog();
        // The written file, then the line of its passed check.
        EXPECT_EQ(Texts().back().rfind(dest + "/" + step.output + "\r\nに保存しました。\r\n検証済み", 0), 0u)
            << Texts().back();
        EXPECT_FALSE(QuitPosted());
        EXPECT_TRUE(IsWindowEnabled(MainWnd));
        EXPECT_TRUE(SaveStart::Take() == before) << step.output;
        EXPECT_EQ(Read(dest + "/" + step.output).frames, int32_t(step.frames));
    }
    EXPECT_EQ(LoadedCount, 2u);
}

// A save that fails after planning has split segments and loaded its
// pieces gives the user back the project to try again with.
TEST_F(SaveTest, AFailedSaveLeavesTheProjectAsItWas) {
    Drop({Copy(GopClip(), "a.avi"), Copy(GopClip(), "b.avi")});
    CutAt(15);
    DeleteSegmentAt(0);
    CutAt(70);
    SetWindowText(GetDlgItem(MainWnd, IDC_JUMP_FRAME), "80");
    Click(IDC_JUMP_OK);
    const SaveStart before = SaveStart::Take();
    // The output's name is refused only once the pieces are made and loaded.
    SetOutputNameLimits(5, 4095);
    Click(IDC_SAVE);
    ASSERT_EQ(glLastSaveOutcome, SaveOutcome::Failed) << BoxLog();
    EXPECT_TRUE(SaveStart::Take() == before);
    EXPECT_EQ(LoadedCount, 2u);
}

// The typed name names every output, not only the stream-edit save's: it
// replaces the head file's base name before each save's own suffixes.
struct TypedNameCase {
    const char* name;
    bool twoFiles;        // a join of two files (else one file, whole)
    int32_t cut;          // cut here and delete the segment after it (-1: no cut)
    int32_t button;
    const char* existing; // a file already in the destination
    std::vector<std::string> outputs;
};
void PrintTo(const TypedNameCase& c, std::ostream* os) { *os << c.name; }

// These saves add a capital "E" and repeat it while a name is taken. In split_name_taken a file
// called just "clipE" is enough to move the base on to clipEE, although neither clipEAudio.wav nor
// clipEVideo.avi exists.
const TypedNameCase kTypedNameCases[] = {
    {"join_of_two_files", true, -1, IDC_SAVE, nullptr, {"clipE.avi"}},
    {"join_name_taken", true, -1, IDC_SAVE, "clipE.avi", {"clipE.avi", "clipEE.avi"}},
    {"middle_deleted", false, 40, IDC_SAVE, nullptr, {"clipE.avi"}},
    {"mute", false, -1, IDC_MUTE, nullptr, {"clipEVideo.avi"}},
    {"split", false, -1, IDC_SPLIT_AV, nullptr, {"clipEAudio.wav", "clipEVideo.avi"}},
    {"split_name_taken", false, -1, IDC_SPLIT_AV, "clipE", {"clipE", "clipEEAudio.wav", "clipEEVideo.avi"}},
};

class TypedName : public SaveTest, public testing::WithParamInterface<TypedNameCase> {};

TEST_P(TypedName, NamesTheOutput) {
    const TypedNameCase& c = GetParam();
    const std::string a = Copy(ClipWithSound(44100, 2), "a.avi");
    Drop(c.twoFiles ? std::vector<std::string>{a, Copy(a, "b.avi")} : std::vector<std::string>{a});
    // For 40 the cuts fall at 40 and 60, and deleting at 41 removes frames 40-59. Two segments of
    // the same file remain, which the stream-edit save declines, so the output gets the "E" suffix
    // and not "e".
    if (c.cut >= 0) {
        CutAt(uint32_t(c.cut));
        CutAt(uint32_t(c.cut) + 20);
        DeleteSegmentAt(uint32_t(c.cut) + 1);
    }
    if (c.existing) std::ofstream(dest + "/" + c.existing) << "x";
    SetWindowText(GetDlgItem(MainWnd, IDC_SAVE_NAME), "clip");
    Click(c.button);
    ASSERT_TRUE(SavedBoxShown()) << BoxLog();
    EXPECT_EQ(DestFiles(), c.outputs);
}

INSTANTIATE_TEST_SUITE_P(Saves, TypedName, testing::ValuesIn(kTypedNameCases),
                         [](const testing::TestParamInfo<TypedNameCase>& info) { return info.param.name; });

TEST_F(SaveTest, NamesPastThePathLimitRefuseTheSave) {
    Drop({Clip("a.avi")});
    CutAt(10);
    DeleteSegmentAt(0);
    // With ae.avi taken, the next candidate ae0.avi has 7 characters and exceeds the limit of 6.
    // The search for a free name must then end in a refusal, with both earlier files left alone.
    SetOutputNameLimits(6, 4095);
    std::ofstream(dest + "/ae.avi") << "x";
    std::ofstream(dest + "/ae0.avi") << "x";
    Click(IDC_SAVE);
    EXPECT_FALSE(SavedBoxShown());
    EXPECT_EQ(Texts().back(), "保存するファイルの名前が長すぎます。保存先か名前を変えてください。");
    EXPECT_EQ(DestFiles().size(), 2u);
}

TEST_F(SaveTest, TypedNameCannotLeaveTheDestination) {
    Drop({Clip("a.avi")});
    CutAt(10);
    DeleteSegmentAt(0);
    // Seen from `dest`, this would lead to `work`, and with the save's suffix to escapede.avi
    // there. That is the path checked below, along with the destination staying empty.
    SetWindowText(GetDlgItem(MainWnd, 1013), "../escaped");
    Click(IDC_SAVE);
    EXPECT_FALSE(SavedBoxShown());
    EXPECT_FALSE(fs::exists(work + "/escapede.avi"));
    EXPECT_TRUE(DestFiles().empty());
}

TEST_F(SaveTest, NoUsableDestinationStopsTheSave) {
    Drop({Clip("a.avi")});
    CutAt(10);
    DeleteSegmentAt(0);
    glHozonSakiPath = work + "/missing";
    // The destination is checked before the save changes anything, so the project must be equal
    // afterwards and the outcome still None from SetUp.
    ProjectSnapshot before = ProjectSnapshot::Take();
    Click(IDC_SAVE);
    EXPECT_EQ(Texts().back(), "保存先を指定してください。");
    EXPECT_FALSE(SavedBoxShown());
    EXPECT_TRUE(ProjectSnapshot::Take() == before);
    EXPECT_EQ(glLastSaveOutcome, SaveOutcome::None);
    EXPECT_TRUE(IsWindowEnabled(MainWnd));
}

TEST_F(SaveTest, SourceCutShortAfterLoadingIsNamed) {
    std::string src = Copy(ClipWithSound(44100, 2), "a.avi");
    Drop({src});
    CutAt(60);
    DeleteSegmentAt(0);
    // The file shrinks while the program has it loaded. The kept frames 60-89 lie towards its end,
    // in the half that is gone, so reading them fails and the message must name the source.
    fs::resize_file(src, fs::file_size(src) / 2);
    Click(IDC_SAVE);
    EXPECT_FALSE(SavedBoxShown()) << BoxLog();
    EXPECT_NE(Texts().back().find(src), std::string::npos) << BoxLog();
    EXPECT_TRUE(DestFiles().empty());
}

// A destination on another file system: the finished working file is copied
// there and removed from the working folder.
TEST_F(SaveTest, OutputMovesToAnotherFileSystem) {
    std::string other = work + "/other";
    fs::create_directories(other);
    // Mounting needs rights that many machines do not give a test, hence the skip.
    if (std::system(("mount -t tmpfs -o size=8m tmpfs '" + other + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs mount here";
    glHozonSakiPath = other;
    Drop({Clip("a.avi"), Clip("b.avi")});
    Click(IDC_SAVE);
    // Everything needed is read into locals while the mount exists. The ASSERT comes only after
    // the unmount, because returning earlier would leave a mounted folder inside the work folder.
    bool arrived = fs::exists(other + "/aE.avi");
    Streams got = Read(other + "/aE.avi");
    EXPECT_EQ(std::system(("umount '" + other + "'").c_str()), 0);
    ASSERT_TRUE(arrived) << BoxLog();
    EXPECT_EQ(glLastSaveOutcome, SaveOutcome::VideoOnly);
    EXPECT_EQ(got.frames, 60);
    EXPECT_FALSE(fs::exists(work + "/" + kNewAviFile));
}

TEST_F(SaveTest, FullDiskLeavesNoPartialOutputAndNoSuccess) {
    Drop({Copy(ClipWithSound(44100, 2), "a.avi")});
    CutAt(60);
    DeleteSegmentAt(60);
    // The 2 seconds of 16-bit stereo sound alone need 44100 * 4 * 2 = 352800 bytes, so a budget of
    // 20000 runs out in the middle of writing.
    SetWriteBudget(20000);
    Click(IDC_SAVE);
    SetWriteBudget(-1);
    EXPECT_FALSE(SavedBoxShown()) << BoxLog();
    EXPECT_EQ(glLastSaveOutcome, SaveOutcome::Failed);
    EXPECT_TRUE(DestFiles().empty());
    EXPECT_TRUE(IsWindowEnabled(MainWnd));
    // The sound of a successful cut must not have been played; other sounds are allowed.
    for (const std::string& sound : PlayedSoundFiles()) EXPECT_EQ(sound.find("刀で切る音"), std::string::npos);
}

} // namespace

namespace {

TEST_F(SaveTest, LongSaveShowsItsProgressOverTheFrameView) {
    Drop({Clip("a.avi")});
    SendMessage(MainWnd, WM_COMMAND, MakeWord(IDC_WND_MODE, BN_CLICKED), 0);
    ASSERT_FALSE(glNarrowMode);
    PumpMessages();
    // Without a delay the progress box shows at once, so the test need not wait; 500 is put back
    // afterwards.
    SetSaveProgressDelay(0);
    SaveProgressBegin("保存中", 10);
    SaveProgressStep(5);
    const Surface& canvas = WindowCanvas(MainWnd);
    Color frame = PixelAt(canvas, 30, 110);
    // The bar is 380 - 4 - 16 = 360 pixels wide from x = 40, and 5 of 10 steps fill it up to 220.
    // The samples at 215 and 240 lie on either side of that edge.
    Color halfBar = PixelAt(canvas, 40 + (380 - 4 - 16) / 2 - 5, 155);
    Color emptyBar = PixelAt(canvas, 40 + (380 - 4 - 16) / 2 + 20, 155);
    SaveProgressEnd();
    SetSaveProgressDelay(500);
    EXPECT_EQ(frame, Rgb(90, 90, 90));
    EXPECT_EQ(halfBar, Rgb(255, 150, 200));
    EXPECT_EQ(emptyBar, Rgb(255, 255, 255));
}

TEST_F(SaveTest, AMissingEffectSoundIsSilent) {
    EXPECT_FALSE(PlaySoundFile(work + "/部品/none.wav"));
    EXPECT_TRUE(PlaySoundFile(std::string(getenv("ZK_BINARY_DIR")) + "/部品/お.wav"));
    // The record holds attempts, not successes: the missing file is listed too, although playing
    // it returned false.
    EXPECT_EQ(PlayedSoundFiles().size(), 2u);
}

// 8-bit video whose palette changes before frames 3 and 6, cut from frame 4 on.
TEST_F(SaveTest, StreamEditKeepsThePaletteOfEveryFrame) {
    std::string src = work + "/a.avi";
    if (!RunFixtureTool(src, kPalettedFixture)) GTEST_SKIP() << "zk-fixture not built";
    Drop({src});
    CutAt(4);
    DeleteSegmentAt(0);
    Click(IDC_SAVE);
    ASSERT_TRUE(SavedBoxShown()) << BoxLog();
    EXPECT_EQ(glLastSaveOutcome, SaveOutcome::StreamEdit);
    std::string out = dest + "/ae.avi";
    EXPECT_EQ(ToolComplaints(out), "");
    EXPECT_EQ(Read(out).frames, 5);
    const size_t frameBytes = 64 * 48 * 4;
    std::string ours = FfmpegBgra(out), theirs = FfmpegBgra(src);
    ASSERT_EQ(ours.size(), 5 * frameBytes);
    // Decoded pictures are compared because the palette is not part of a frame's own data. The
    // change before frame 3 comes ahead of the cut at 4 and must still apply to the first kept
    // frame; the one before frame 6 must arrive at output frame 2.
    EXPECT_EQ(ours, theirs.substr(4 * frameBytes));
}

// A save beside the window: what the user can do while it runs.
struct SaveRunState {
    PlayListState tables;
    std::vector<bool> enabled;
    bool operator==(const SaveRunState&) const = default;
};

SaveRunState TakeSnapshot() {
    SaveRunState s{PlayListStateNow(), {}};
    // The flags are kept in child window order, so a button left disabled, or a cancel button left
    // behind, makes two snapshots differ.
    for (WindowId c : ChildWindows(MainWnd)) s.enabled.push_back(IsWindowEnabled(c));
    return s;
}

struct DuringSave {
    int step = 0;            // the progress step the action runs at
    void (*action)() = nullptr;
    bool onlyCancelEnabled = false;
    bool unchanged = false;  // no element and no undo came, seen at the step after the action
    SaveRunState atStart;
} gDuring;

// Runs as the save's step hook. Step 1 records the baseline, the chosen step runs the action, and
// the step after it checks whether the action changed the project.
void RunDuringSave(uint64_t step) {
    // The baseline is taken inside the save, so changes the save itself made before its first step
    // are not blamed on the user's action.
    if (step == 1) gDuring.atStart = TakeSnapshot();
    if (int(step) == gDuring.step + 1) {
        const PlayListState now = PlayListStateNow();
        gDuring.unchanged = now.loaded == gDuring.atStart.tables.loaded && now.canRedo == gDuring.atStart.tables.canRedo;
    }
    if (int(step) != gDuring.step) return;
    // Stays true only if every child window is enabled exactly when it is the cancel button, so a
    // disabled cancel button fails this as well.
    gDuring.onlyCancelEnabled = true;
    for (WindowId c : ChildWindows(MainWnd))
        gDuring.onlyCancelEnabled &= IsWindowEnabled(c) == (GetDlgCtrlID(c) == kSaveCancelId);
    gDuring.action();
    // Past the pump's interval, so that what the action posted is handled in this step.
    SleepMs(30);
}

struct SaveRunCase {
    const char* name;
    void (*action)();
    int closeAnswer;
    bool asks; // "保存を中止して閉じますか？"
    bool cancelled;
    bool closed;
};

TEST_F(SaveTest, WhileASaveRunsOnlyItsCancelAndClosingAreHeard) {
    // Static, so that the menu callback below can set it without a capture.
    static bool menuShown;
    const SaveRunCase cases[] = {
        {"Esc", [] { PressKey(MainWnd, VK_ESCAPE, 0); }, IDNO, false, true, false},
        {"the cancel button", [] { ClickControl(GetDlgItem(MainWnd, kSaveCancelId)); }, IDNO, false, true, false},
        {"closing, answered no", [] { PostMessage(MainWnd, WM_CLOSE, 0, 0); }, IDNO, true, false, false},
        {"Ctrl+Q, answered no", [] { PressKey(MainWnd, 'Q', KEYMOD_CTRL); }, IDNO, true, false, false},
        {"keys, a drop and the menu",
         [] {
             for (uint32_t key : {uint32_t(VK_DELETE), uint32_t('C'), uint32_t(VK_RIGHT)}) PressKey(MainWnd, key, 0);
             PressKey(MainWnd, 'Z', KEYMOD_CTRL);
             PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {GopClip()}, Point{700, 200}), 0);
             SendMessage(MainWnd, WM_RBUTTONDOWN, 0, 0);
             ClickControl(GetDlgItem(MainWnd, IDC_DELETE_SEGMENT));
         },
         IDNO, false, false, false},
        {"closing, answered yes", [] { PostMessage(MainWnd, WM_CLOSE, 0, 0); }, IDYES, true, true, true},
    };
    for (const SaveRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already set up the first case. The others need a fresh program,
        // because an earlier case leaves its output and its edits behind.
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        glStayAfterSave = true;
        Drop({Copy(GopClip(), "a.avi")});
        CutAt(25); // the second segment starts off a key frame: its head is re-encoded first
        ClearShownMessageBoxes();
        menuShown = false;
        SetMenuAnswer([](const std::vector<MenuItem>&) {
            menuShown = true;
            return 0;
        });
        // The low four bits of the flags give the kind of box. Only a yes/no question gets the
        // answer of the case; any other box is answered with OK.
        SetMessageBoxAnswer([&c](const MessageBoxRecord& box) { return (box.flags & 0xF) == MB_YESNO ? c.closeAnswer : IDOK; });
        const SaveRunState before = TakeSnapshot();
        // The action runs at step 3, so the baseline from step 1 exists by then and step 4 can
        // check the effect.
        gDuring = DuringSave{3, c.action, false, false, {}};
        SetSaveStepHook(RunDuringSave);
        SetSaveProgressDelay(0);
        Click(IDC_SAVE);
        PumpMessages();
        SetSaveStepHook(nullptr);
        SetSaveProgressDelay(500);
        SetMessageBoxAnswer(nullptr);
        EXPECT_TRUE(gDuring.onlyCancelEnabled);
        // A cancelled save runs no further step.
        EXPECT_TRUE(gDuring.unchanged || c.cancelled);
        EXPECT_FALSE(menuShown);
        EXPECT_EQ(glLastSaveOutcome, c.cancelled ? SaveOutcome::Cancelled : SaveOutcome::VideoOnly) << BoxLog();
        EXPECT_EQ(DestFiles().empty(), c.cancelled);
        // The working files must be gone whichever way the save ended, finished or cancelled.
        EXPECT_FALSE(fs::exists(work + "/Short0.avi") || fs::exists(work + "/new.avi") || fs::exists(work + "/new.wav"));
        EXPECT_EQ(QuitPosted(), c.closed);
        int asked = 0;
        for (const MessageBoxRecord& box : ShownMessageBoxes()) {
            asked += box.text == "保存を中止して閉じますか？";
            // A cancelled save ends without a message of its own: the question about closing is
            // the only box allowed.
            EXPECT_TRUE((box.flags & 0xF) == MB_YESNO || !c.cancelled) << box.caption << " | " << box.text;
        }
        EXPECT_EQ(asked, c.asks ? 1 : 0);
        // After an accepted close the program is ending, so its window state is compared only in
        // the cases that stay open.
        if (!c.closed) {
            EXPECT_TRUE(TakeSnapshot() == before);
        }
        glStayAfterSave = false;
    }
}

} // namespace
