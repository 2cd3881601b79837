// Truncated, corrupt and hostile files: refused or read as far as they are
// sound, never a crash, a hang or a read past the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "avi_test_util.h"

namespace {

// Opens the file and reads every sample of every stream; returns the frames read.
int32_t ReadAll(const std::string& path) {
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_READ_SHARE_DENY_WRITE) != 0) return -1;
    int32_t frames = 0;
    AviStream* s = nullptr;
    for (int32_t i = 0; AVIFileGetStream(file, &s, 0, i) == 0; ++i) {
        std::vector<uint8_t> buf;
        int32_t bytes = 0;
        if (AVIStreamRead(s, AVIStreamStart(s), AVIStreamLength(s), nullptr, 0, &bytes, nullptr) == 0) {
            buf.resize(size_t(bytes) + 1);
            AVIStreamRead(s, AVIStreamStart(s), AVIStreamLength(s), buf.data(), bytes, &bytes, nullptr);
        }
        AviStreamInfo info;
        AVIStreamInfo(s, &info);
        for (int32_t n = 0; n < AVIStreamLength(s) && info.fccType == streamtypeVIDEO; ++n) {
            int32_t bytes = 0;
            if (AVIStreamRead(s, AVIStreamStart(s) + n, 1, nullptr, 0, &bytes, nullptr) != 0) continue;
            buf.resize(size_t(bytes) + 1);
            if (AVIStreamRead(s, AVIStreamStart(s) + n, 1, buf.data(), bytes, &bytes, nullptr) == 0) ++frames;
            AVIStreamFindSample(s, n, FIND_PREV_KEY);
        }
        AVIStreamRelease(s);
    }
    AVIFileRelease(file);
    return frames;
}

constexpr int32_t kFrames = 10; // of the one-second source at 10 frames a second

struct Hostile : ::testing::Test {
    std::vector<uint8_t> plain, odml;
    std::string scratch = ScratchPath("hostile.avi");
    void SetUp() override {
        std::string a = ScratchPath("hostile_src.avi");
        ASSERT_TRUE(FfmpegWrite(a, "-f lavfi -i testsrc=size=32x24:rate=10:duration=1 -f lavfi -i "
                                   "sine=sample_rate=8000:duration=1 -c:v mpeg4 -g 4 -c:a pcm_s16le"));
        plain = ReadWholeFile(a);
        AviStream* v = nullptr;
        AviStream* s = nullptr;
        ASSERT_EQ(AVIStreamOpenFromFile(&v, a, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
        ASSERT_EQ(AVIStreamOpenFromFile(&s, a, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE), 0);
        AviStream* both[] = {v, s};
        std::string b = ScratchPath("hostile_odml.avi");
        AviSetRiffLimit(3000);
        int err = AVISaveV(b, 2, both, nullptr);
        AviSetRiffLimit(0x40000000);
        ASSERT_EQ(err, 0);
        AVIStreamRelease(v);
        AVIStreamRelease(s);
        odml = ReadWholeFile(b);
    }
    int32_t Try(const std::vector<uint8_t>& bytes) {
        WriteWholeFile(scratch, bytes);
        return ReadAll(scratch);
    }
};

TEST_F(Hostile, EveryTruncationIsRefusedOrReadPartly) {
    for (const auto* f : {&plain, &odml}) {
        int32_t whole = Try(*f);
        ASSERT_GT(whole, 0);
        for (size_t cut = 0; cut < f->size(); cut += 37) {
            std::vector<uint8_t> part(f->begin(), f->begin() + long(cut));
            EXPECT_LE(Try(part), whole) << cut;
        }
    }
}

// Every field of the headers and indexes (and the chunk heads near them).
std::vector<size_t> FieldsOf(const std::vector<uint8_t>& f) {
    std::vector<size_t> at;
    std::string text(f.begin(), f.end());
    std::vector<size_t> marks = {0, f.size() - std::min<size_t>(f.size(), 1500)};
    for (size_t p = text.find("ix0"); p != std::string::npos; p = text.find("ix0", p + 1)) marks.push_back(p);
    for (size_t m : marks)
        for (size_t p = m & ~size_t(3); p < std::min(m + 2200, f.size() - 4); p += 4) at.push_back(p);
    return at;
}

TEST_F(Hostile, HugeAndZeroSizeFieldsAreNotTrusted) {
    for (const auto* f : {&plain, &odml}) {
        int32_t whole = Try(*f);
        for (uint32_t value : {0xFFFFFFFFu, 0u}) {
            for (size_t p : FieldsOf(*f)) {
                std::vector<uint8_t> g = *f;
                memcpy(g.data() + p, &value, 4);
                int32_t got = Try(g);
                EXPECT_GE(got, -1) << p;
                EXPECT_LE(got, whole) << p;
            }
        }
    }
}

// One named field of a file set to a hostile value, and what reading it must give.
struct FieldCase {
    const char* name;
    bool odml;       // edit the OpenDML copy, else the plain one
    const char* tag; // the field lies `at` bytes after the first occurrence of this tag
    long at;
    uint32_t value;
    int32_t frames; // -1: refused
};

// Sizes and counts the index gives are trusted over the headers'; an OpenDML
// file whose super index cannot be followed is read from its first RIFF's idx1.
const FieldCase kFieldCases[] = {
    {"main header's frame count huge", false, "avih", 24, 0xFFFFFFFFu, 10},
    {"main header's frame count zero", false, "avih", 24, 0u, 10},
    {"main header's stream count huge", false, "avih", 32, 0xFFFFFFFFu, 10},
    {"video length huge", false, "strh", 40, 0xFFFFFFFFu, 10},
    {"video length zero", false, "strh", 40, 0u, 10},
    {"video scale zero", false, "strh", 28, 0u, 10},
    {"video rate zero", false, "strh", 32, 0u, 10},
    {"format chunk size huge", false, "strf", 4, 0xFFFFFFFFu, 10},
    {"bitmap header size huge", false, "strf", 8, 0xFFFFFFFFu, 10},
    {"header list size huge", false, "hdrl", -4, 0xFFFFFFFFu, -1},
    {"movi list size huge", false, "movi", -4, 0xFFFFFFFFu, 10},
    {"movi list size zero", false, "movi", -4, 0u, -1},
    {"idx1 size huge", false, "idx1", 4, 0xFFFFFFFFu, 10},
    {"idx1 size zero", false, "idx1", 4, 0u, 10},
    {"RIFF size zero", false, "RIFF", 4, 0u, 10},
    {"RIFF size huge", false, "RIFF", 4, 0xFFFFFFFFu, 10},
    {"first frame's chunk size huge", false, "00dc", 4, 0xFFFFFFFFu, 10},
    {"super index entry count huge", true, "indx", 12, 0xFFFFFFFFu, 1},
    {"super index entry count zero", true, "indx", 12, 0u, 0},
    {"super index first offset huge", true, "indx", 32, 0xFFFFFFFFu, 1},
    {"standard index entry count huge", true, "ix00", 12, 0xFFFFFFFFu, 1},
    {"standard index base offset huge", true, "ix00", 20, 0xFFFFFFFFu, 1},
    {"OpenDML frame count huge", true, "dmlh", 8, 0xFFFFFFFFu, 10},
};

TEST_F(Hostile, EachHostileFieldHasItsOutcome) {
    for (const FieldCase& c : kFieldCases) {
        std::vector<uint8_t> g = c.odml ? odml : plain;
        std::string text(g.begin(), g.end());
        size_t tag = text.find(c.tag);
        ASSERT_NE(tag, std::string::npos) << c.name;
        memcpy(g.data() + long(tag) + c.at, &c.value, 4);
        EXPECT_EQ(Try(g), c.frames) << c.name;
    }
}

// A super index whose entries all name the same standard index, and one
// that points back at itself.
TEST_F(Hostile, IndexLoopsEndWithoutHanging) {
    std::string text(odml.begin(), odml.end());
    size_t indx = text.find("indx");
    ASSERT_NE(indx, std::string::npos);
    std::vector<uint8_t> same = odml, self = odml;
    uint64_t first;
    memcpy(&first, odml.data() + indx + 32, 8);
    for (size_t e = 1; e < 4; ++e) memcpy(same.data() + indx + 32 + 16 * e, &first, 8);
    uint64_t back = indx;
    memcpy(self.data() + indx + 32, &back, 8);
    EXPECT_GT(Try(same), 0);
    EXPECT_GT(Try(self), 0);
}

TEST_F(Hostile, RandomDamageNeverCrashes) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> g = round % 2 ? odml : plain;
        for (int k = 0; k < 1 + round % 8; ++k) g[rng() % g.size()] = uint8_t(rng());
        int32_t got = Try(g);
        EXPECT_GE(got, -1) << round;
        EXPECT_LE(got, kFrames) << round;
    }
}

TEST(HostileSmall, TinyAndForeignFilesAreRefused) {
    std::string path = ScratchPath("tiny.avi");
    for (const char* bytes : {"", "RIFF", "RIFF\x04\0\0\0AVI ", "RIFF\x10\0\0\0WAVEfmt \xff\xff\xff\xff", "not an avi"}) {
        WriteWholeFile(path, std::vector<uint8_t>(bytes, bytes + strlen(bytes)));
        EXPECT_EQ(ReadAll(path), -1) << bytes;
    }
    EXPECT_EQ(ReadAll(ScratchDir()), -1);
    EXPECT_EQ(ReadAll(ScratchPath("does-not-exist.avi")), -1);
}

} // namespace
