// The check of a saved file: a good save passes it, and every kind of damage
// done to the output between the save and the check is caught and told.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "export/export.h"
#include "media/media_fixture.h"
#include "project/editing.h"
#include "project/project.h"

namespace fs = std::filesystem;

namespace {

// The output's idx1 entries, to be damaged in place (they lie at any byte).
struct __attribute__((packed)) IndexEntry {
    // The first two characters are the stream number, which is all the searches below compare. The
    // struct is 16 bytes, the size of one index record.
    char ckid[4];
    uint32_t flags, offset, size;
};

// Holds the whole output in memory. Damage is done in `bytes` and reaches the disk only through
// Write. The entry pointers handed out point into `bytes`, so they hold only while the string
// keeps its size.
struct AviBytes {
    std::string bytes;
    size_t movi = 0, idx1 = 0, entries = 0;
    explicit AviBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        bytes = ss.str();
        movi = bytes.find("movi");
        // Searched from the end, since the same four letters could turn up by chance in chunk data
        // ahead of the index.
        idx1 = bytes.rfind("idx1");
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + idx1 + 4, 4);
        entries = size / sizeof(IndexEntry);
    }
    IndexEntry* Entry(size_t i) { return reinterpret_cast<IndexEntry*>(bytes.data() + idx1 + 8 + i * sizeof(IndexEntry)); }
    // The n-th entry of the stream ("00" video, "01" sound).
    IndexEntry* Nth(const char* stream, size_t n) {
        for (size_t i = 0; i < entries; ++i) {
            // `n` goes down only on a matching stream, because the && stops before it otherwise:
            // Nth("00", 2) passes two video entries and returns the third.
            if (std::memcmp(Entry(i)->ckid, stream, 2) == 0 && n-- == 0) return Entry(i);
        }
        return nullptr;
    }
    IndexEntry* Last(const char* stream) {
        // The test comes before the decrement, so the body sees entries - 1 down to 0 and an empty
        // index gives null.
        for (size_t i = entries; i-- > 0;) {
            if (std::memcmp(Entry(i)->ckid, stream, 2) == 0) return Entry(i);
        }
        return nullptr;
    }
    // Offsets count from the letters "movi" to a chunk's header, and 8 more bytes skip its id and
    // size: offset 4 gives data at movi + 12.
    char* Data(const IndexEntry* e) { return bytes.data() + movi + e->offset + 8; }
    // The stream's last chunk loses `n` bytes, in its header and in the index.
    void ShortenLast(const char* stream, uint32_t n) {
        IndexEntry* e = Last(stream);
        e->size -= n;
        // The header's size field is the four bytes just ahead of the data. The sound bytes stay
        // where they are, so no other offset has to change.
        std::memcpy(Data(e) - 4, &e->size, 4);
    }
    // The temporary stream closes at the end of the statement, so the damaged file is complete on
    // disk before the check reads it.
    void Write(const std::string& path) { std::ofstream(path, std::ios::binary) << bytes; }
};

// `apply` is a plain function pointer, so the lambdas in the table cannot capture anything.
struct Damage {
    const char* name;
    void (*apply)(AviBytes& avi);
    const char* told; // part of the failure the user reads
};
// GoogleTest finds this by argument type and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// The play list below: frames 0..24 of the clip, then 35..89.  Output
// frames 25..29 are the re-encoded head (the next key frame is 40), the
// rest is copied.
const Damage kDamages[] = {
    {"flipped_byte_in_a_copied_chunk", [](AviBytes& a) { a.Data(a.Nth("00", 60))[10] ^= 0x5A; }, "データが元の"},
    {"flipped_byte_in_the_last_chunk", [](AviBytes& a) { a.Data(a.Last("00"))[10] ^= 0x5A; }, "データが元の"},
    {"a_frame_shown_twice", [](AviBytes& a) { *a.Nth("00", 61) = *a.Nth("00", 60); }, "データが元の"},
    {"key_flag_lost", [](AviBytes& a) { a.Nth("00", 50)->flags &= ~0x10u; }, "キーフレームの印"},
    {"head_decoded_from_the_wrong_reference",
     [](AviBytes& a) { *a.Nth("00", 25) = *a.Nth("00", 10); }, "絵が元と違います"},
    {"sound_one_sample_short", [](AviBytes& a) { a.ShortenLast("01", 2); }, "サンプルです"},
};

class VerifyTest : public ProgramTest {
protected:
    std::string dest;
    void SetUp() override {
        ProgramTest::SetUp();
        dest = work + "/dest";
        fs::create_directories(dest);
        glHozonSakiPath = dest;
        glVerifySaves = true;
        // A key frame every 10 frames, mono 16-bit sound.
        std::string clip = MakeAvi("g.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i sine=r=44100 -t 3 "
                                            "-c:v mpeg4 -g 10 -bf 0 -q:v 2 -c:a pcm_s16le -ac 1");
        ASSERT_FALSE(clip.empty());
        Drop({clip});
        ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
        // The cuts part the 90 frames into 0..24, 25..34 and 35..89. Index 26 then lies in the
        // middle segment, so the delete takes 10 frames and leaves 25 + 55 = 80.
        CutAt(25);
        CutAt(35);
        GoToPlayListIndex(26);
        Click(IDC_DELETE_SEGMENT);
        ASSERT_EQ(glKukanSuu, 2u);
        ASSERT_EQ(glKukanStartInEl[1], 35u);
    }
    void TearDown() override {
        // The hook outlives the test object, so it is taken out here or the next test's save would
        // be damaged too.
        SetBeforeVerifyHook(nullptr);
        ProgramTest::TearDown();
    }
    static void CutAt(uint32_t index) {
        GoToPlayListIndex(index);
        Click(IDC_CUT);
    }
    // The low word carries the button's id and the high word the notification. SendMessage returns
    // after the handler has run, so callers can check the result at once.
    static void Click(int32_t id) { SendMessage(MainWnd, WM_COMMAND, MakeWord(uint16_t(id), BN_CLICKED), 0); }
};

TEST_F(VerifyTest, AGoodSaveIsVerifiedAndSaysSo) {
    Click(IDC_SAVE);
    EXPECT_TRUE(glLastVerify.verified) << glLastVerify.failure << BoxLog();
    EXPECT_EQ(glLastVerify.frames, 80u);
    // Two segments meet at one place, between output frames 24 and 25.
    EXPECT_EQ(glLastVerify.seams, 1u);
    EXPECT_GE(glLastVerify.lowestPsnr, 40.0) << "the head of the second segment is re-encoded";
    EXPECT_NE(BoxLog().find("検証済み：全 80 コマ"), std::string::npos) << BoxLog();
}

class PlantedFault : public VerifyTest, public testing::WithParamInterface<Damage> {};

// The hook receives only the output's path and its lambda captures nothing, so the case's damage
// is passed through this global, set before the save.
void (*gDamage)(AviBytes&) = nullptr;

TEST_P(PlantedFault, IsCaughtToldAndTheFileMarked) {
    gDamage = GetParam().apply;
    SetBeforeVerifyHook([](const std::string& output) {
        AviBytes avi(output);
        gDamage(avi);
        avi.Write(output);
    });
    Click(IDC_SAVE);
    EXPECT_FALSE(glLastVerify.verified);
    // The case's own words are looked for, so a failure found for another reason does not pass.
    EXPECT_NE(glLastVerify.failure.find(GetParam().told), std::string::npos) << glLastVerify.failure;
    EXPECT_NE(BoxLog().find("保存の検証"), std::string::npos) << BoxLog();
    EXPECT_EQ(BoxLog().find("自動的に閉じます"), std::string::npos) << "a failed check is not a success";
    EXPECT_TRUE(fs::exists(dest + "/gE_検証失敗.avi")) << "kept, under a name that says so";
    EXPECT_FALSE(fs::exists(dest + "/gE.avi"));
    EXPECT_FALSE(QuitPosted()) << "the window stays open with the project";
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PlantedFault, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifyTest, TheUserMayKeepTheNameAndTheCheckCanBeSwitchedOff) {
    SetBeforeVerifyHook([](const std::string& output) {
        AviBytes avi(output);
        avi.ShortenLast("01", 2);
        avi.Write(output);
    });
    // No to the check's box keeps the file under its plain name; any other box gets OK.
    SetMessageBoxAnswer([](const MessageBoxRecord& box) { return box.caption == "保存の検証" ? IDNO : IDOK; });
    Click(IDC_SAVE);
    SetMessageBoxAnswer(nullptr);
    EXPECT_TRUE(fs::exists(dest + "/gE.avi"));
    glVerifySaves = false;
    // The damaging hook is still in place, but with the check off the save goes through and lands
    // beside the first file.
    Click(IDC_SAVE);
    EXPECT_FALSE(glLastVerify.ran);
    EXPECT_TRUE(fs::exists(dest + "/gEE.avi"));
    glVerifySaves = true;
}

} // namespace
