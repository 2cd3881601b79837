// zelkamedit-batch as a user runs it: a separate process, words in, JSON and
// message-box lines out.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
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
