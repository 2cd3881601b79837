// The layout of "new.avi": template header with its five patches, chunks
// padded to even sizes, a standard 'idx1', the file cut at TrueVideoSize.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export/export.h"
#include "lossless_fixture.h"
#include "media/media.h"
#include "platform/headless.h"
#include "project/project.h"

namespace fs = std::filesystem;

namespace {

// A key frame's chunk carries '00db' and other frames' chunks '00dc', in the chunk header and
// again in the index entry.
constexpr uint32_t k00db = FourCC('0', '0', 'd', 'b');
constexpr uint32_t k00dc = FourCC('0', '0', 'd', 'c');
constexpr uint32_t kIdx1 = FourCC('i', 'd', 'x', '1');

// The template's bytes up to 'movi', with the patched fields masked out.
void ExpectTemplateKept(const std::vector<uint8_t>& out) {
    ASSERT_GE(out.size(), 2048u);
    for (uint64_t at = 0; at < 2048; ++at) {
        // These dwords may differ from the template: the RIFF size at 4, the field at 16, the
        // frame counts at 48 and 140, and the size of the 'movi' list at 2040.
        bool patched = (at >= 4 && at < 8) || (at >= 16 && at < 20) || (at >= 48 && at < 52) ||
                       (at >= 140 && at < 144) || (at >= 2040 && at < 2044);
        if (patched) continue;
        ASSERT_EQ(out[at], glAviHeaderBuf[at]) << "header byte " << at;
    }
}

} // namespace

using LayoutTest = LosslessTest;

// A single 13-byte frame keeps the sums short: its data fills 2056 to 2068, one pad byte brings
// the index to 2070, and the size fields still say 13.
TEST_F(LayoutTest, OneKeyFrameOfOddSize) {
    ASSERT_TRUE(Prepare({RawAvi("one13.avi", {13}, {true})}, {{0, 0, 1}}));
    ASSERT_EQ(AviWriteNewAvi(), 1) << BoxLog();
    std::vector<uint8_t> out = FileBytes(kNewAviFile);
    ExpectTemplateKept(out);
    EXPECT_EQ(Dword(out, 2048), k00db);
    EXPECT_EQ(Dword(out, 2052), 13u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 2056, out.begin() + 2069), Frame(LoadpAviVideo[0], 0));
    EXPECT_EQ(out[2069], 0); // the one pad byte
    const uint64_t I = 2070;
    EXPECT_EQ(Dword(out, I), kIdx1);
    EXPECT_EQ(Dword(out, I + 4), 16u);
    EXPECT_EQ(Dword(out, I + 8), k00db);
    EXPECT_EQ(Dword(out, I + 12), 0x10u);
    // Offsets count from the 'movi' code at 2044 and point at the chunk header, so the chunk at
    // 2048 gets 4.
    EXPECT_EQ(Dword(out, I + 16), 4u);
    EXPECT_EQ(Dword(out, I + 20), 13u);
    EXPECT_EQ(TrueVideoSize, 2096u); // I + 24 rounded up to 16
    EXPECT_EQ(out.size(), TrueVideoSize);
    EXPECT_EQ(Dword(out, 4), TrueVideoSize - 8);
    EXPECT_EQ(Dword(out, 16), Dword(glAviHeaderBuf, 16));
    EXPECT_EQ(Dword(out, 48), 1u);
    EXPECT_EQ(Dword(out, 140), 1u);
    // The list size covers the 'movi' code and the padded chunk: 4 + 8 + 13 + 1 = 26.
    EXPECT_EQ(Dword(out, 2040), I - 2044);
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

TEST_F(LayoutTest, ChunksFollowEachOtherAtEvenPositions) {
    // 13 and 1 are odd, 6 even; frame 1 and 2 follow the element's last key frame.
    ASSERT_TRUE(Prepare({RawAvi("three.avi", {13, 6, 1}, {true, false, false})}, {{0, 0, 3}}));
    ASSERT_EQ(AviWriteNewAvi(), 1) << BoxLog();
    std::vector<uint8_t> out = FileBytes(kNewAviFile);
    // Each start is the previous one plus 8 header bytes, the data and its pad: 2048 + 8 + 13 + 1
    // = 2070, then 2070 + 8 + 6 = 2084 without a pad.
    const uint64_t chunk[] = {2048, 2070, 2084};
    const uint32_t ids[] = {k00db, k00dc, k00dc};
    const uint32_t sizes[] = {13, 6, 1};
    // The last chunk is padded too, 2084 + 8 + 1 + 1, so the index also starts at an even
    // position.
    const uint64_t I = 2094;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Dword(out, chunk[i]), ids[i]) << i;
        EXPECT_EQ(Dword(out, chunk[i] + 4), sizes[i]) << i;
        uint64_t e = I + 8 + 16 * uint64_t(i);
        EXPECT_EQ(Dword(out, e), ids[i]) << i;
        EXPECT_EQ(Dword(out, e + 4), i == 0 ? 0x10u : 0u) << i;
        EXPECT_EQ(Dword(out, e + 8), chunk[i] - 2044) << i;
        EXPECT_EQ(Dword(out, e + 12), sizes[i]) << i;
    }
    EXPECT_EQ(Dword(out, I), kIdx1);
    EXPECT_EQ(TrueVideoSize, 2160u); // 2094 + 8 + 48 rounded up to 16
    EXPECT_EQ(out.size(), TrueVideoSize);
    EXPECT_EQ(Dword(out, 2040), I - 2044);
    ASSERT_EQ(glNewIdx1.size(), 3u);
    // The index table in memory counts from the same base as the one in the file; this entry holds
    // 40.
    EXPECT_EQ(glNewIdx1[2].offset, 2084u - 2044u);
    ExpectFramesOfPlayList(kNewAviFile);
}

// The layout this program wrote before: chunks aligned to 4 with filler,
// index offsets pointing at the data, no key flags ('00db' marks a key frame).
TEST_F(LayoutTest, ReaderStillReadsTheOldLayout) {
    const std::vector<uint32_t> sizes = {13, 7, 100, 1, 2, 3, 50};
    const std::vector<bool> keys = {true, false, false, true, false, false, true};
    // The raw AVI supplies both the template header and the frames to compare with; the file under
    // test is put together by hand below.
    ASSERT_TRUE(Prepare({RawAvi("old.avi", sizes, keys)}, {{0, 0, 7}}));
    std::vector<uint8_t> f(glAviHeaderBuf.begin(), glAviHeaderBuf.begin() + 2048);
    std::vector<uint8_t> idx;
    auto add = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    for (size_t i = 0; i < sizes.size(); ++i) {
        uint32_t id = keys[i] ? k00db : k00dc;
        add(f, id);
        add(f, sizes[i]);
        // Taken after the id and size are in place, so the first index offset becomes 2056 - 2044
        // = 12, where the present layout has 4.
        uint32_t data = uint32_t(f.size());
        std::vector<uint8_t> bytes = Frame(LoadpAviVideo[0], int32_t(i));
        // The filler that follows is left out of the chunk size: 13 bytes end at 2069 and are
        // filled up to 2072, and a reader that returned filler would fail the comparison.
        f.insert(f.end(), bytes.begin(), bytes.end());
        while (f.size() % 4) f.push_back(0xAB);
        add(idx, id);
        add(idx, 0);
        add(idx, data - 2044);
        add(idx, sizes[i]);
    }
    uint32_t I = uint32_t(f.size());
    add(f, kIdx1);
    add(f, uint32_t(idx.size()));
    f.insert(f.end(), idx.begin(), idx.end());
    while (f.size() % 16) f.push_back(0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    put(4, uint32_t(f.size() - 8));
    put(48, 7);
    put(140, 7);
    put(2040, I - 2044);
    {
        std::ofstream("old-layout.avi", std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                                                std::streamsize(f.size()));
    }
    AviStream* s = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&s, "old-layout.avi", streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), AVIERR_OK);
    ASSERT_EQ(AVIStreamLength(s), 7);
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(Frame(s, i), Frame(LoadpAviVideo[0], i)) << i;
        // A forward search from a key frame stops at that frame, while from frame 1 it goes on to
        // 3. With all index flags zero, the reader has to tell key frames by their chunk ids.
        EXPECT_EQ(AVIStreamFindSample(s, i, FIND_NEXT_KEY) == i, keys[size_t(i)]) << i;
    }
    AVIStreamRelease(s);
}
