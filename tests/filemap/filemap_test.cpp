// File-backed surfaces and buffers: sizes, names, and what happens without the folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "media/filemap.h"
#include "platform/headless.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

// MakeWorkDir also changes the current directory, so the relative folder name in the tests lies
// inside dir. A test that wants backing files there creates that folder itself.
class FileMap : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = MakeWorkDir("zk-filemap");
        ASSERT_FALSE(dir.empty());
        PlatformOptions o;
        o.backend = Backend::Headless;
        PlatformInit(o);
        // The granularity is global to the process; it is reset at both ends so that the value set
        // by the capacity test does not reach another test.
        SetFileMapGranularity(0);
    }
    void TearDown() override {
        PlatformShutdown();
        SetFileMapGranularity(0);
        RemoveWorkDir(dir);
    }
};

TEST_F(FileMap, SurfacePixelsLiveInTheNamedBackingFile) {
    fs::create_directory("ファイルマップフォルダ");
    FileMapDC dc;
    ASSERT_EQ(CreateFileMapDC(dc, "glhKukanBmpDC ZelkamEdit", 7, 400, 277, 32), 1);
    // The backing file is named after the surface name, directly followed by the number and
    // ".txt".
    const std::string file = "ファイルマップフォルダ/glhKukanBmpDC ZelkamEdit7.txt";
    ASSERT_TRUE(fs::exists(file));
    // The pixels take 400 * 277 * 4 = 443200 bytes; the file is 1000 bytes longer.
    EXPECT_EQ(fs::file_size(file), 444200u);
    ASSERT_NE(dc.hdc, nullptr);
    FillRect(*dc.hdc, Rect{0, 0, 1, 1}, Rgb(1, 2, 3));
    // Reading through the file and not through the surface shows that drawing lands in the file.
    // Pixel (0, 0) sits at offset 0.
    FILE* f = fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char px[4] = {};
    ASSERT_EQ(fread(px, 1, 4, f), 4u);
    fclose(f);
    EXPECT_EQ(px[0], 3); // blue byte first: 0x00RRGGBB little-endian
    EXPECT_EQ(px[1], 2);
    EXPECT_EQ(px[2], 1);
    EXPECT_EQ(ReleaseFileMapDC(dc), 1);
    EXPECT_EQ(dc.hdc, nullptr);
    EXPECT_TRUE(fs::exists(file)); // stays until shutdown empties the folder
}

// Success is still reported, and the folder is not created as a side effect.
TEST_F(FileMap, WithoutTheFolderTheSurfaceStillWorks) {
    FileMapDC dc;
    ASSERT_EQ(CreateFileMapDC(dc, "MainWndMemDC ZelkamEdit", 0, 64, 32, 32), 1);
    EXPECT_FALSE(fs::exists("ファイルマップフォルダ"));
    FillRect(*dc.hdc, Rect{0, 0, 64, 32}, Rgb(9, 9, 9));
    // The last pixel of the last row, so the surface is usable to its end.
    EXPECT_EQ(PixelAt(*dc.hdc, 63, 31), Rgb(9, 9, 9));
    EXPECT_EQ(ReleaseFileMapDC(dc), 1);
}

// A backing-file name that is a link to a user's file is never written through.
TEST_F(FileMap, ABackingNameThatIsALinkLeavesItsTargetAlone) {
    fs::create_directory("ファイルマップフォルダ");
    { FILE* f = fopen("users.txt", "wb"); ASSERT_NE(f, nullptr); fputs("keep me", f); fclose(f); }
    // The target is absolute because a relative one would be looked up from the link's own folder.
    fs::create_symlink(fs::absolute("users.txt"), "ファイルマップフォルダ/MainWndMemDC ZelkamEdit0.txt");
    FileMapDC dc;
    ASSERT_EQ(CreateFileMapDC(dc, "MainWndMemDC ZelkamEdit", 0, 64, 32, 32), 1);
    FillRect(*dc.hdc, Rect{0, 0, 64, 32}, Rgb(9, 9, 9));
    EXPECT_EQ(PixelAt(*dc.hdc, 63, 31), Rgb(9, 9, 9));
    EXPECT_EQ(ReleaseFileMapDC(dc), 1);
    // "keep me" is 7 bytes; the surface's pixels alone would need 64 * 32 * 4 = 8192.
    EXPECT_EQ(fs::file_size("users.txt"), 7u);
}

TEST_F(FileMap, AnExistingSurfaceIsNotMadeAgain) {
    FileMapDC dc;
    ASSERT_EQ(CreateFileMapDC(dc, "s", 0, 8, 8, 32), 1);
    Surface* before = dc.hdc;
    // The return value 0 covers both a surface that exists already and a failure. The empty
    // message box list tells them apart; compare the next test, where a width of 0 brings up one
    // box.
    EXPECT_EQ(CreateFileMapDC(dc, "s", 0, 16, 16, 32), 0);
    EXPECT_EQ(dc.hdc, before);
    EXPECT_EQ(dc.width, 8);
    EXPECT_TRUE(ShownMessageBoxes().empty());
    ReleaseFileMapDC(dc);
}

TEST_F(FileMap, AnImpossibleSurfaceReportsShortMemory) {
    FileMapDC dc;
    EXPECT_EQ(CreateFileMapDC(dc, "s", 0, 0, 10, 32), 0);
    EXPECT_EQ(dc.hdc, nullptr);
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(ShownMessageBoxes()[0].caption, "<(_ _)>");
}

TEST_F(FileMap, BufferCapacityIsOneGranuleMoreThanWholeGranules) {
    fs::create_directory("ファイルマップフォルダ");
    SetFileMapGranularity(65536);
    struct Case {
        uint32_t request, capacity;
    };
    // The capacity is (request / 65536 + 1) * 65536 with whole division: 65535 gives one granule,
    // while 65536 and 70000 both give two. An exact multiple therefore still gets a granule on
    // top, and a request of 0 gets one.
    for (Case c : {Case{65536, 131072}, Case{0, 65536}, Case{1, 65536}, Case{65535, 65536}, Case{70000, 131072}}) {
        FileMapBuf b;
        void* view = CreateFileMapBuf(b, "WaveSaveBufP", 12, c.request, false, "");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(b.capacity, c.capacity) << c.request;
        EXPECT_EQ(b.granuleCount, c.capacity / 65536);
        EXPECT_EQ(fs::file_size("ファイルマップフォルダ/WaveSaveBufP12.txt"), c.capacity);
        CloseFileMapBuf(b);
        // Closing a buffer that is closed already must do no harm.
        CloseFileMapBuf(b);
        EXPECT_EQ(b.view, nullptr);
    }
}

TEST_F(FileMap, ExplicitPathAndNoView) {
    FileMapBuf b;
    // With no view asked for, nullptr is the expected result and no sign of failure, so the file's
    // existence is checked instead. 100 bytes round up to one granule.
    EXPECT_EQ(CreateFileMapBuf(b, "AviEdit NewFilePC", 0, 100, true, dir + "/out.avi"), nullptr);
    EXPECT_TRUE(fs::exists(dir + "/out.avi"));
    EXPECT_EQ(b.capacity, AllocationGranularity());
    CloseFileMapBuf(b);
}
