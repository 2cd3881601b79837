// Saves that cannot finish: a source frame that cannot be read, a full disk
// (the write seam, and a real small file system) — a message, no "new.avi".
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "export/export.h"
#include "lossless_fixture.h"
#include "media/filemap.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "project/project.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDiskText = "new.avi を書き込めませんでした。ディスクの空きを確かめてください。";

std::string SmallClip() {
    return LosslessTest::Input("small.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -frames:v 30 -c:v mjpeg");
}

// Frames of about 10 KB each.
std::string LargeClip() {
    return LosslessTest::Input("large.avi",
                               "-f lavfi -i testsrc=size=320x240:rate=30 -frames:v 40 -c:v mjpeg -q:v 2");
}

void ExpectOneBox(const std::string& text) {
    const auto& boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "AviHozon");
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_NE(boxes[0].flags & MB_TOPMOST, 0u);
}

bool Readable(AviStream* s, int32_t i) {
    int32_t bytes = 0;
    if (AVIStreamRead(s, i, 1, nullptr, 0, &bytes, nullptr) != AVIERR_OK) return false;
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    return AVIStreamRead(s, i, 1, data.data(), bytes, &bytes, nullptr) == AVIERR_OK;
}

} // namespace

using FailureTest = LosslessTest;

struct CutCase {
    const char* name;
    double keep; // part of the source left after loading
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class ReadFailure : public LosslessTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ReadFailure, NamesFileAndFrameAndLeavesNothing) {
    std::string source = work + "/cut.avi";
    fs::copy_file(SmallClip(), source);
    ASSERT_TRUE(Prepare({source}, {{0, 10, 20}}));
    fs::resize_file(source, uint64_t(double(fs::file_size(source)) * GetParam().keep));
    EXPECT_EQ(AviWriteNewAvi(), 0);
    EXPECT_FALSE(fs::exists(kNewAviFile));
    ASSERT_EQ(ShownMessageBoxes().size(), 1u) << BoxLog();
    std::smatch m;
    std::string text = ShownMessageBoxes()[0].text;
    ASSERT_TRUE(std::regex_match(text, m, std::regex(source + " の ([0-9]+) コマ目が読めませんでした。"))) << text;
    int32_t frame = std::stoi(m[1]);
    ExpectOneBox(text);
    // The frame named is the first of the play list that cannot be read.
    EXPECT_GE(frame, 10);
    EXPECT_FALSE(Readable(LoadpAviVideo[0], frame));
    for (int32_t i = 10; i < frame; ++i) EXPECT_TRUE(Readable(LoadpAviVideo[0], i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Truncated, ReadFailure,
                         ::testing::Values(CutCase{"BeforeTheFirstFrame", 0.05}, CutCase{"MidWay", 0.6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Element 0 is small, the play list mostly element 1's large frames: the
// output passes the first estimate and the file grows.
TEST_F(FailureTest, OutputPastTheEstimateGrows) {
    ASSERT_TRUE(Prepare({SmallClip(), LargeClip()}, {{0, 0, 5}, {1, 0, 40}}));
    ASSERT_EQ(AviWriteNewAvi(), 1) << BoxLog();
    EXPECT_LT(glNewAviSize, TrueVideoSize);
    EXPECT_EQ(fs::file_size(kNewAviFile), TrueVideoSize);
    EXPECT_EQ(ToolComplaints(kNewAviFile), "");
    ExpectFramesOfPlayList(kNewAviFile);
}

struct BudgetCase {
    const char* name;
    bool afterTheEstimate; // the estimate's blocks are there, the growth's are not
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class DiskFull : public LosslessTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(DiskFull, MessageAndNoFile) {
    ASSERT_TRUE(Prepare({SmallClip(), LargeClip()}, {{0, 0, 5}, {1, 0, 40}}));
    int64_t budget = 0;
    if (GetParam().afterTheEstimate) {
        double estimate = double(FileSizeOf(LoadPath[0])) * 1.2 * 45 / 30;
        uint64_t g = AllocationGranularity();
        budget = int64_t((uint64_t(estimate) / g + 1) * g + 100);
    }
    SetWriteBudget(budget);
    EXPECT_EQ(AviWriteNewAvi(), 0);
    SetWriteBudget(-1);
    EXPECT_FALSE(fs::exists(kNewAviFile));
    ExpectOneBox(kDiskText);
}

INSTANTIATE_TEST_SUITE_P(Budgets, DiskFull,
                         ::testing::Values(BudgetCase{"NoRoomAtAll", false}, BudgetCase{"NoRoomToGrow", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FailureTest, AviSaveVFailsOnAFullDisk) {
    ASSERT_TRUE(OpenElement(0, SmallClip()));
    AviStream* s = LoadpAviVideo[0];
    SetWriteBudget(3000);
    EXPECT_NE(AVISaveV("full.avi", 1, &s, nullptr), AVIERR_OK);
    SetWriteBudget(-1);
    EXPECT_EQ(AVISaveV("room.avi", 1, &s, nullptr), AVIERR_OK);
}

// A buffer whose blocks cannot be reserved lives in memory instead, and
// leaves no file behind.
TEST_F(FailureTest, BufferWithoutRoomFallsBackToMemory) {
    SetWriteBudget(0);
    FileMapBuf b;
    auto* view = static_cast<uint8_t*>(CreateFileMapBuf(b, "WaveSaveBufP", 3, 100000, false, ""));
    SetWriteBudget(-1);
    ASSERT_NE(view, nullptr);
    EXPECT_LT(b.mapping.fd, 0);
    std::fill(view, view + b.capacity, uint8_t(0x5A));
    EXPECT_FALSE(fs::exists(FileMapPath("WaveSaveBufP", 3)));
    CloseFileMapBuf(b);
}

// A real file system of 256 KiB: without reserved blocks the stores through
// the mapping would kill the process.
TEST_F(FailureTest, SmallFileSystemGivesTheMessageNotACrash) {
    std::string disk = work + "/disk";
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    ASSERT_TRUE(Prepare({LargeClip()}, {{0, 0, 40}}));
    ASSERT_EQ(chdir(disk.c_str()), 0);
    fs::create_directory(kFileMapFolder);
    EXPECT_EQ(AviWriteNewAvi(), 0);
    EXPECT_FALSE(fs::exists(kNewAviFile));
    ExpectOneBox(kDiskText);
    FileMapDC surface;
    ASSERT_EQ(CreateFileMapDC(surface, "glMotoDC ZelkamEdit", 7, 400, 400, 32), 1);
    std::fill(static_cast<uint8_t*>(surface.mapping.view), static_cast<uint8_t*>(surface.mapping.view) + 400 * 400 * 4,
              uint8_t(1));
    EXPECT_EQ(ReleaseFileMapDC(surface), 1);
    fs::remove_all(kFileMapFolder);
    EXPECT_EQ(chdir(work.c_str()), 0);
    EXPECT_EQ(umount(disk.c_str()), 0);
}
