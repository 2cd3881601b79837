// zelkamedit-batch as a user runs it: a separate process, words in, JSON and
// message-box lines out.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/outside_tools.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {
struct Outcome {
    int code = -1;
    std::string out, err;
};

std::string Batch() { return std::string(std::getenv("ZK_BINARY_DIR")) + "/tools/zelkamedit-batch"; }

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

Outcome RunBatch(const std::string& args, const std::string& tmp) {
    std::string cmd = "'" + Batch() + "' " + args + " >'" + tmp + "/out' 2>'" + tmp + "/err'";
    Outcome r;
    int status = std::system(cmd.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(tmp + "/out");
    r.err = Slurp(tmp + "/err");
    return r;
}

class BatchRun : public ::testing::Test {
protected:
    std::string tmp;
    void SetUp() override {
        tmp = MakeWorkDir("zk-batch");
        ASSERT_FALSE(tmp.empty());
    }
    void TearDown() override { RemoveWorkDir(tmp); }
    Outcome Words(const std::string& words, const std::string& options = "") {
        return RunBatch("--workdir '" + tmp + "/w' " + options + " " + words, tmp);
    }
};
}

TEST_F(BatchRun, StatePrintsTablesAndWindows) {
    Outcome r = Words("state", "--screen-width 3840");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"glKukanSuu\":0"), std::string::npos);
    EXPECT_NE(r.out.find("\"glMainWndWidth\":3740"), std::string::npos);
    EXPECT_NE(r.out.find("\"TimelineWidth\":3710"), std::string::npos);
    EXPECT_NE(r.out.find("\"glNarrowMode\":true"), std::string::npos);
    EXPECT_NE(r.out.find("\"id\":1061"), std::string::npos);
    EXPECT_NE(r.out.find("\"title\":\"HozonFolderPath\""), std::string::npos);
    EXPECT_EQ(r.out.back(), '\n');
    // The batch closed the program: settings written, working folder gone.
    EXPECT_TRUE(fs::exists(tmp + "/w/個人設定/MainWndPos細.txt"));
    EXPECT_FALSE(fs::exists(tmp + "/w/ファイルマップフォルダ"));
}

TEST_F(BatchRun, ASecondInstanceEndsAtOnceAndShowsNothing) {
    fs::create_directories(tmp + "/w");
    SetInstanceLockFolder(tmp + "/w");
    ASSERT_TRUE(AcquireInstanceLock("Dsapbi203dap"));
    Outcome r = Words("state");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find(" | "), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp + "/w/個人設定"));
}

TEST_F(BatchRun, NoAudioDeviceShowsItsBoxAndEnds) {
    Outcome r = Words("state", "--audio-inputs 0");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("（；‘ v‘）/音声入力デバイスがありません。 | 音声入力デバイスがありません。"), std::string::npos) << r.err;
    r = Words("state", "--audio-outputs 0");
    EXPECT_NE(r.err.find("（；‘ v‘）/音声出力デバイスがありません。 | 音声出力デバイスがありません。<(;_ _)>"), std::string::npos)
        << r.err;
}

TEST_F(BatchRun, MalformedWordsAreRefused) {
    EXPECT_EQ(Words("click").code, 2);
    EXPECT_EQ(Words("frobnicate").code, 2);
    EXPECT_EQ(Words("wait").code, 2);
    EXPECT_EQ(Words("wait -5").code, 2);
}

TEST_F(BatchRun, WaitLetsPlaybackRunAndStateShowsIt) {
    const std::string clip = tmp + "/tone.avi";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=30:duration=3 -f lavfi -i "
                           "sine=sample_rate=44100:duration=3 -c:v mjpeg -c:a pcm_s16le '" + clip + "'").c_str()),
              0);
    Outcome r = Words("drop 700 200 '" + clip + "' -- click 1015 wait 300 state click 1016 state");
    EXPECT_EQ(r.code, 0) << r.err;
    const size_t second = r.out.find("\n{");
    const std::string playing = r.out.substr(0, second), stopped = r.out.substr(second + 1);
    EXPECT_NE(playing.find("\"glPlaying\":1"), std::string::npos) << playing;
    EXPECT_EQ(playing.find("\"wavePosition\":-1"), std::string::npos) << playing;
    EXPECT_EQ(playing.find("\"glNowIndex\":0,"), std::string::npos) << playing;
    EXPECT_NE(stopped.find("\"glPlaying\":0"), std::string::npos) << stopped;
    EXPECT_NE(stopped.find("\"wavePosition\":-1"), std::string::npos) << stopped;
    EXPECT_NE(stopped.find("\"glFastState\":0"), std::string::npos) << stopped;
}

TEST_F(BatchRun, InfoOfAFileThatIsNoAvi) {
    std::ofstream(tmp + "/x.avi") << "not a video";
    Outcome r = RunBatch("info '" + tmp + "/x.avi'", tmp);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("AVIFileOpen | open エラー"), std::string::npos) << r.err;
}

// The fast preview runs on a thread of its own; the batch waits for its end
// before the next word, so the controls it disabled can be clicked again.
TEST_F(BatchRun, TheNextWordComesAfterTheFastPreviewHasEnded) {
    std::string clip = tmp + "/keys.avi";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=320x240:rate=30 -t 10 -c:v mjpeg '" +
                           clip + "'").c_str()),
              0);
    Outcome r = Words("drop 700 200 '" + clip + "' -- click 1021 -- click 1022 -- state");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("not clickable"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"glNowIndex\":1,"), std::string::npos) << r.out;
}

// The user names files from where the driver starts, not from the program's
// working folder.
TEST_F(BatchRun, DropTakesRelativeNamesFromTheStartingFolder) {
    std::string cmd = "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v mjpeg '" + tmp +
                      "/clip.avi'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    fs::create_directories(tmp + "/dest");
    Outcome r = Words("drop 700 200 clip.avi -- click 1020 -- dest-drop dest/clip.avi -- state");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("open エラー"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"glKukanSuu\":1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(tmp + "/dest"), std::string::npos) << "the destination window names the folder";
}

// `--stay`: two saves of different cuts in one run, into a desktop named
// from the starting folder; both start mid-GOP, so planning loads pieces,
// and the window after a save is the one before it.
TEST_F(BatchRun, StayKeepsTheProgramForASecondSaveIntoARelativeDesktop) {
    std::string cmd = "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48:rate=10 -t 3 -c:v mpeg4 -g 10 -bf 0 '" +
                      tmp + "/clip.avi'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    fs::create_directories(tmp + "/saved");
    // Keep 15..29 (the head deleted), then of that 15..19 (the tail deleted).
    Outcome r = Words("click 1009 -- drop 700 200 clip.avi -- type 1028 15 -- click 1029 -- click 1000 -- "
                      "rclick menu 105 -- click 1055 -- paint '" + tmp + "/before.png' -- click 1018 -- "
                      "paint '" + tmp + "/after.png' -- type 1028 5 -- click 1029 -- click 1000 -- click 1055 -- "
                      "click 1018 -- state",
                      "--stay --desktop saved");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(tmp + "/saved/clipE.avi\\nに保存しました。"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("save piece " + tmp + "/saved/clipEE.avi"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"glPlayListFrSuu\":5,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"glKukanSuu\":1,"), std::string::npos) << r.out;
    EXPECT_EQ(Slurp(tmp + "/after.png"), Slurp(tmp + "/before.png")) << "the window after the save is the one before";
    const std::string info = tmp + "/info.txt";
    for (const char* out : {"clipE.avi", "clipEE.avi"}) {
        ASSERT_EQ(std::system(("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                               "-of csv=p=0 '" + tmp + "/saved/" + out + "' >'" + info + "'").c_str()),
                  0);
        EXPECT_EQ(Slurp(info), std::string(out) == "clipE.avi" ? "15\n" : "5\n") << out;
    }
}

// Without `--` the next word would be dropped as a file and the rest of the
// words with it.
TEST_F(BatchRun, AWordAfterTheFilesWithoutSeparatorIsRefused) {
    std::ofstream(tmp + "/clip.avi") << "x";
    Outcome r = Words("drop 700 200 clip.avi state");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("'state'"), std::string::npos) << r.err;
    EXPECT_EQ(Words("click 1009 -- dest-drop clip.avi click 1020").code, 2);
    // A file that happens to have a word's name is still a file.
    std::ofstream(tmp + "/state") << "x";
    EXPECT_NE(Words("drop 700 200 clip.avi state").code, 2);
}

namespace {
// A 10-frame MJPEG clip with one 32-bit field of a chunk set.
std::string PatchedClip(const std::string& tmp, const char* chunk, size_t offset, uint32_t value) {
    std::string path = tmp + "/patched.avi";
    std::string make = "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=32x24:rate=10 -frames:v 10 -c:v mjpeg '" +
                       path + "'";
    if (std::system(make.c_str()) != 0) return "";
    std::string bytes = Slurp(path);
    size_t at = bytes.find(chunk);
    if (at == std::string::npos) return "";
    for (int i = 0; i < 4; ++i) bytes[at + 8 + offset + i] = char(value >> (8 * i));
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
} // namespace

TEST_F(BatchRun, InfoOfAVideoStartingAtIntMaxEnds) {
    std::string path = PatchedClip(tmp, "strh", 28, 0x7FFFFFFF);
    ASSERT_FALSE(path.empty());
    Outcome r = RunBatch("info '" + path + "'", tmp);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"start\":0,\"length\":10"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"key_frames\":[0,1,2,3,4,5,6,7,8,9]"), std::string::npos) << r.out;
}

TEST_F(BatchRun, InfoRefusesAFrameHeightOfIntMin) {
    std::string path = PatchedClip(tmp, "strf", 8, 0x80000000);
    ASSERT_FALSE(path.empty());
    Outcome r = RunBatch("info '" + path + "'", tmp);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("AVIFileOpen | AVIFileInfo エラー"), std::string::npos) << r.err;
}

namespace {
// 6 s of 1280x720 MJPEG with sound, about 8.7 MB: bigger than every file of
// the program but its outputs.
std::string BigClip(const std::string& tmp) {
    std::string path = tmp + "/big.avi";
    std::string make = "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=1280x720:rate=30:duration=6 -f lavfi -i "
                       "sine=sample_rate=44100:duration=6 -c:v mjpeg -q:v 1 -c:a pcm_s16le '" + path + "'";
    return std::system(make.c_str()) == 0 ? path : "";
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct KilledSave {
    const char* name;
    const char* words;
    const char* options;
};
void PrintTo(const KilledSave& c, std::ostream* os) { *os << c.name; }

constexpr KilledSave kKilledSaves[] = {
    {"WholeFileSave", "click 1018", ""},
    {"StreamEditSave", "type 1028 150 -- click 1029 -- click 1000 -- click 1055 -- click 1018", "--named-temporaries"},
    {"Mute", "click 1048", "--named-temporaries"},
};

class KilledSaveRun : public BatchRun, public ::testing::WithParamInterface<KilledSave> {};
} // namespace

// The process dies in the middle of writing its output (the kernel kills it
// at a file-size limit above every working file): nothing appears under the
// output's name, and the next start removes what the save left behind.
TEST_P(KilledSaveRun, LeavesNothingUnderTheNameAndTheNextStartClearsTheRest) {
    const KilledSave& c = GetParam();
    const std::string clip = BigClip(tmp);
    ASSERT_FALSE(clip.empty());
    const std::string options = std::string("--workdir '") + tmp + "/w' --screen-width 800 " + c.options;
    const std::string cmd = "ulimit -c 0; ulimit -f 6000; exec '" + Batch() + "' " + options +
                            " click 1009 -- drop 700 200 '" + clip + "' -- " + c.words + " >/dev/null 2>&1";
    int status = std::system(("bash -c \"" + cmd + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 128 + SIGXFSZ) << "the save was not cut short";

    const std::string desktop = tmp + "/w/Desktop";
    for (const std::string& name : Names(desktop))
        EXPECT_EQ(name.rfind(".ZelkamEdit-", 0), 0u) << name << " appeared under an output's name";
    EXPECT_EQ(Names(desktop).size(), std::string(c.options).empty() ? 0u : 1u);

    Outcome next = Words("state");
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_EQ(Names(desktop), std::vector<std::string>{});
    for (const std::string& name : Names(tmp + "/w"))
        EXPECT_TRUE(name == "Desktop" || name == "Dsapbi203dap.lock" || name == "個人設定") << name << " was left";
}

INSTANTIATE_TEST_SUITE_P(Saves, KilledSaveRun, testing::ValuesIn(kKilledSaves),
                         [](const testing::TestParamInfo<KilledSave>& info) { return std::string(info.param.name); });

// A save that was asked for and never wrote its output ends the driver with
// an error and the reason, whether it could not start or failed.
TEST_F(BatchRun, ASaveThatNeverHappenedFailsWithItsReason) {
    std::string cmd = "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                      "sine=sample_rate=22050 -t 1 -c:v mjpeg -c:a pcm_s16le '" + tmp + "/clip.avi'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The mute's output name looks free, and the save cannot write there.
    fs::create_directories(tmp + "/w/Desktop");
    fs::create_symlink(tmp + "/nowhere", tmp + "/w/Desktop/clipEVideo.avi");
    struct Case {
        const char* words;
        const char* reason;
    };
    const Case cases[] = {
        {"click 1018", "not saved (control 1018): control 1018 is not clickable now"},
        {"click 1009 -- drop 700 200 clip.avi -- click 1048", "not saved (control 1048): ZelkamEdit | AviSaveV 失敗"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        Outcome r = Words(c.words);
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE(r.err.find(std::string("zelkamedit-batch: ") + c.reason), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_symlink(tmp + "/w/Desktop/clipEVideo.avi"));
}

// What a killed save may have left where the program looks at the next
// start: temporary files of the outputs' pattern in every destination it
// knows of (the desktop and the folders of the destination list) and in the
// working folder, and the working files.  Look-alikes and other files stay.
TEST_F(BatchRun, TheNextStartClearsWhatAKilledSaveLeftInEveryKnownFolder) {
    const std::string work = tmp + "/w", listed = tmp + "/listed", unknown = tmp + "/unknown";
    for (const std::string& d : {work + "/個人設定", work + "/Desktop", listed, unknown}) fs::create_directories(d);
    std::ofstream(work + "/個人設定/保存先指定.txt") << listed << "\r\n";
    const std::string temp = ".ZelkamEdit-0123456789abcdef.part", alike = ".ZelkamEdit-0123456789abcdef.tmp";
    for (const std::string& d : {work, work + "/Desktop", listed, unknown})
        for (const std::string& name : {temp, alike, std::string("mine.avi")}) std::ofstream(d + "/" + name) << "x";
    for (const char* name : {"new.avi", "new.wav", "Video.avi", "Short0.avi", "AviCreateByReWriting.avi"})
        std::ofstream(work + "/" + name) << "x";

    Outcome r = Words("state");
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> kept = {alike, "mine.avi"};
    EXPECT_EQ(Names(work + "/Desktop"), kept);
    EXPECT_EQ(Names(listed), kept);
    EXPECT_EQ(Names(unknown), (std::vector<std::string>{temp, alike, "mine.avi"}));
    for (const std::string& name : Names(work))
        EXPECT_TRUE(name == alike || name == "mine.avi" || name == "Desktop" || name == "個人設定" ||
                    name == "Dsapbi203dap.lock")
            << name << " was left";
}

// An MJPEG recording whose first 8 of 10 s stand still: `idle` with its
// settings cuts the still part out, `state` lists it, `idle-delete` asks once
// (a question reports no failure) and deletes it.
TEST_F(BatchRun, IdleWordsCutOutListAndDeleteTheStillPart) {
    const std::string make = "ffmpeg -nostdin -y -v error -f lavfi -i \"smptebars=s=64x48:r=10:d=10[b];"
                             "testsrc2=s=64x48:r=10:d=10[m];[b][m]overlay=enable='gte(n,80)'[out0]\" -c:v mjpeg '" +
                             tmp + "/rec.avi'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    Outcome r = Words("click 1009 -- drop 700 200 '" + tmp + "/rec.avi' -- idle 4 0.5 -- state -- idle-delete -- state");
    EXPECT_EQ(r.code, 0) << r.err;
    // Still frames 1..79 less 5 at each end.
    EXPECT_NE(r.out.find("\"idleStretches\":[{\"element\":0,\"firstFrame\":6,\"frameCount\":69,\"seconds\":6.9"),
              std::string::npos)
        << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("\"glMarkPLIndex\":[0,6,75,100]"), std::string::npos);
    EXPECT_NE(r.err.find("無変化の区間 1 か所（合計 00h00m06s90）を削除します。"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"glMarkPLIndex\":[0,6,31]"), std::string::npos);
    EXPECT_NE(r.out.find("\"idleStretches\":[]"), std::string::npos);
}

namespace {
// A recording whose head no encoder here can write: MPEG-4 whose VOL, in the
// format block, asks for data partitioning.  Key frames every 10 frames.
std::string UnencodableClip(const std::string& dir) {
    std::string path = dir + "/parted.avi";
    std::string cmd = "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=96x64:rate=30 -frames:v 40 -c:v mpeg4 "
                      "-vtag XVID -flags +global_header -data_partitioning 1 -g 10 '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : "";
}

std::vector<std::string> FrameHashes(const std::string& path) {
    std::vector<std::string> hashes;
    std::istringstream lines(RunCapture("ffmpeg -nostdin -v error -i '" + path + "' -f framemd5 - 2>/dev/null"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

// The tables at the start of a `state` line.
std::string Tables(const std::string& state) { return state.substr(0, state.find("\"glNowIndex\"")); }

struct StuckCutCase {
    const char* name;
    const char* answer;
    bool deleteFirst;   // the frames before the cut leave the play list
    int button;         // 1018 save, 1026 split save
    int code;
    uint32_t firstKept; // first source frame of the outputs; -1u: no output
    size_t outputs;
};
void PrintTo(const StuckCutCase& c, std::ostream* os) { *os << c.name; }

const StuckCutCase kStuckCuts[] = {
    {"ok_moves_the_cut_back", "ok", true, 1018, 0, 10, 1},
    {"ok_moves_the_boundary_back", "ok", false, 1018, 0, 0, 1},
    {"ok_moves_the_split_back", "ok", false, 1026, 0, 0, 2},
    {"cancel_writes_nothing", "cancel", true, 1018, 3, uint32_t(-1), 0},
    {"cancel_splits_nothing", "cancel", false, 1026, 3, uint32_t(-1), 0},
};

class StuckCut : public BatchRun, public ::testing::WithParamInterface<StuckCutCase> {};
} // namespace

// A cut off a key frame where no encoder can write the head: one box before
// anything is written, naming the segment, with the move to the key frame
// before it as the first choice.
TEST_P(StuckCut, OneBoxOffersTheKeyFrameBeforeTheCut) {
    const StuckCutCase& c = GetParam();
    const std::string clip = UnencodableClip(tmp);
    ASSERT_FALSE(clip.empty());
    fs::create_directories(tmp + "/desk");
    const std::string cut = "click 1009 -- drop 700 200 '" + clip + "' -- type 1028 14 -- click 1029 -- click 1000 -- ";
    const std::string del = c.deleteFirst ? "type 1028 0 -- click 1029 -- click 1055 -- " : "";
    Outcome r = Words(cut + del + "state click " + std::to_string(c.button) + " state",
                      "--desktop '" + tmp + "/desk' --answer " + c.answer);
    EXPECT_EQ(r.code, c.code) << r.err;
    const std::string box = "（；‘ v‘） キーフレームでしか区切れない動画です | ";
    const size_t at = r.err.find(box);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(box, at + 1), std::string::npos) << "one box";
    const std::string segment = c.deleteFirst ? "区間 1" : "区間 2";
    EXPECT_NE(r.err.find(segment + "：parted.avi の 14 コマ目（XVID）→ 10 コマ目", at), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("CreateCompressedStream"), std::string::npos) << r.err;
    std::vector<std::string> outputs;
    for (const auto& e : fs::directory_iterator(tmp + "/desk")) outputs.push_back(e.path().string());
    std::sort(outputs.begin(), outputs.end());
    ASSERT_EQ(outputs.size(), c.outputs) << r.err;
    if (c.firstKept == uint32_t(-1)) {
        const size_t second = r.out.find("\n{");
        ASSERT_NE(second, std::string::npos) << r.out;
        EXPECT_EQ(Tables(r.out.substr(second + 1)), Tables(r.out)) << "the project is as it was";
        EXPECT_NE(r.out.find("\"workingFiles\":[]", second), std::string::npos) << r.out;
        return;
    }
    std::vector<std::string> saved;
    for (const std::string& output : outputs) {
        EXPECT_EQ(ToolComplaints(output), "");
        const auto hashes = FrameHashes(output);
        saved.insert(saved.end(), hashes.begin(), hashes.end());
    }
    auto want = FrameHashes(clip);
    want.erase(want.begin(), want.begin() + c.firstKept);
    EXPECT_EQ(saved, want);
}

INSTANTIATE_TEST_SUITE_P(Answers, StuckCut, ::testing::ValuesIn(kStuckCuts),
                         [](const ::testing::TestParamInfo<StuckCutCase>& info) { return std::string(info.param.name); });

namespace {

// The state as the words print it, without the last save's own record.
std::string ProjectState(const std::string& json) {
    const size_t from = json.find("\"lastSave\":");
    const size_t to = json.find(",\"main\":", from);
    if (from == std::string::npos || to == std::string::npos) return json;
    return json.substr(0, from) + json.substr(to);
}

// "" when the same, else a little of each from where they part.
std::string Difference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    size_t at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    at = at > 40 ? at - 40 : 0;
    return a.substr(at, 100) + "\n    vs " + b.substr(at, 100);
}

std::vector<std::string> FilesUnder(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
    }
    return names;
}

struct CancelCase {
    const char* name;
    const char* edit; // words between the drop and the save
    int control;
};

uint64_t StepsOfLastSave(const std::string& state) {
    const size_t at = state.rfind("\"steps\":");
    return at == std::string::npos ? 0 : std::strtoull(state.c_str() + at + 8, nullptr, 10);
}

} // namespace

// A cancel at the first step of a save, a third and two thirds of the way
// (a re-encoded head, the copy, the sound, the first file of a split save)
// and at its last step (the check of the finished file, or of the second
// file of a split save) leaves no file and the project as it was, without a box.
TEST_F(BatchRun, ACancelledSaveLeavesNothingAndTheProjectAsItWas) {
    const std::string clip = tmp + "/a.avi";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=30:duration=4 -f lavfi "
                           "-i sine=sample_rate=44100:duration=4 -c:v mpeg4 -g 30 -bf 0 -c:a pcm_s16le '" + clip + "'")
                              .c_str()),
              0);
    const CancelCase cases[] = {
        {"stream edit", "type 1028 30 -- click 1029 -- click 1000 -- click 1055", 1018},
        {"re-encoded head and merge",
         "type 1028 40 -- click 1029 -- click 1000 -- type 1028 10 -- click 1029 -- click 1055", 1018},
        {"mute", "", 1048},
        {"split into video and sound", "", 1019},
        {"split save", "type 1028 40 -- click 1029 -- click 1000", 1026},
    };
    for (const CancelCase& c : cases) {
        auto run = [&](const std::string& before) {
            fs::remove_all(tmp + "/w");
            fs::remove_all(tmp + "/d");
            fs::create_directories(tmp + "/d");
            return Words("click 1009 -- drop 700 200 '" + clip + "' -- " + c.edit + " -- state -- " + before +
                             " click " + std::to_string(c.control) + " -- state",
                         "--stay --desktop '" + tmp + "/d'");
        };
        const Outcome whole = run("");
        ASSERT_EQ(whole.code, 0) << c.name << ": " << whole.err;
        const uint64_t steps = StepsOfLastSave(whole.out);
        ASSERT_GT(steps, 3u) << c.name;
        for (uint64_t after : {uint64_t(1), steps / 3, steps * 2 / 3, steps}) {
            SCOPED_TRACE(std::string(c.name) + ", cancelled at step " + std::to_string(after) + " of " +
                         std::to_string(steps));
            Outcome r = run("cancel-after " + std::to_string(after) + " --");
            EXPECT_EQ(r.code, 3) << r.err;
            EXPECT_NE(r.err.find("zelkamedit-batch: save cancelled"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("not saved (control " + std::to_string(c.control) + ")"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(" | "), std::string::npos) << "a box for a cancel: " << r.err;
            EXPECT_TRUE(FilesUnder(tmp + "/d").empty()) << FilesUnder(tmp + "/d")[0];
            const size_t second = r.out.find("\n{");
            ASSERT_NE(second, std::string::npos) << r.out;
            const std::string before = r.out.substr(0, second + 1), later = r.out.substr(second + 1);
            EXPECT_EQ(Difference(ProjectState(later), ProjectState(before)), "");
            EXPECT_NE(later.find("\"workingFiles\":[]"), std::string::npos);
            for (const std::string& f : FilesUnder(tmp + "/w")) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
        }
    }
}
