// The destination list file: reading, writing, and that a list the program
// writes reads back as the same entries.
#include "dest_fixture.h"
#include "destinations/destinations.h"
#include "platform/window.h"

namespace {

using Texts = std::vector<std::string>;

class ListFileTest : public DestTest {};

// Just CR LF together ends a line; a lone CR or LF stays inside the entry. Empty lines are
// dropped, duplicates are kept, and the sorted list box decides the order. The CP932 bytes in the
// last case must show up as the UTF-8 text "/動画".
TEST_F(ListFileTest, LoadReplacesEntriesByLines) {
    struct Case {
        const char* what;
        std::string content;
        Texts expected;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"sorted on load", "/b\r\n/A\r\n/c\r\n", {"/A", "/b", "/c"}},
        {"no final CR LF", "/a\r\n/b", {"/a", "/b"}},
        {"single entry without CR LF", "/a", {"/a"}},
        {"empty line between", "/a\r\n\r\n/b\r\n", {"/a", "/b"}},
        {"empty first line", "\r\n/a\r\n", {"/a"}},
        {"only line breaks", "\r\n\r\n", {}},
        {"duplicates kept", "/a\r\n/a\r\n", {"/a", "/a"}},
        {"lone LF is text", "/a\n/b\r\n", {"/a\n/b"}},
        {"lone CR is text", "/a\r/b\r\n", {"/a\r/b"}},
        {"multi-byte names", "/動画/ソフト\r\n/a\r\n", {"/a", "/動画/ソフト"}},
        {"CP932 file", "/\x93\xae\x89\xe6\r\n", {"/動画"}},
    };
    for (const Case& c : cases) {
        WriteFile(kHozonSakiListFile, c.content);
        // An entry from before the load, to show that loading replaces the list and does not add
        // to it.
        ListBoxAdd(HozonSakiList(), "/left over");
        ListBoxLoadFromFile(HozonSakiList(), kHozonSakiListFile);
        EXPECT_EQ(Entries(), c.expected) << c.what;
    }
}

// A missing file counts as an empty list, not as a reason to keep the old entries.
TEST_F(ListFileTest, MissingFileEmptiesTheList) {
    ListBoxAdd(HozonSakiList(), "/left over");
    ListBoxLoadFromFile(HozonSakiList(), kHozonSakiListFile);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ListFileTest, SaveWritesEachEntryWithCrLf) {
    ListBoxAdd(HozonSakiList(), "/mnt/movies");
    ListBoxAdd(HozonSakiList(), "/home/a/Desktop");
    ListBoxSaveToFile(HozonSakiList(), kHozonSakiListFile);
    EXPECT_EQ(ReadFile(kHozonSakiListFile), "/home/a/Desktop\r\n/mnt/movies\r\n");

    ListBoxReset(HozonSakiList());
    ListBoxSaveToFile(HozonSakiList(), kHozonSakiListFile);
    // Needed beside the next check, because ReadFile returns "" for a missing file too.
    EXPECT_TRUE(Exists(kHozonSakiListFile));
    EXPECT_EQ(ReadFile(kHozonSakiListFile), "");
}

// The comparison is with what the box held before saving, not with the case itself, since the box
// may reorder the entries. The size check catches a lost duplicate, such as the second "/a".
TEST_F(ListFileTest, WrittenListReadsBackTheSame) {
    const Texts lists[] = {
        {},
        {"/a"},
        {"/a", "/a", "/B", "/c"},
        {"/", "/home/u/デスクトップ", "/動画/ソフト", "/😀 space/x"},
    };
    for (const Texts& list : lists) {
        ListBoxReset(HozonSakiList());
        for (const std::string& e : list) ListBoxAdd(HozonSakiList(), e);
        const Texts written = Entries();
        ListBoxSaveToFile(HozonSakiList(), kHozonSakiListFile);
        ListBoxReset(HozonSakiList());
        ListBoxLoadFromFile(HozonSakiList(), kHozonSakiListFile);
        EXPECT_EQ(Entries(), written);
        EXPECT_EQ(Entries().size(), list.size());
    }
}

// Lines the user did not change go back as they were read, whatever their
// bytes; only what was added or removed changes the file.
TEST_F(ListFileTest, UnchangedLinesAreWrittenBackAsTheirBytes) {
    // Three encodings in one file. Entries may be shown converted, as "/動画" is, but saving has to
    // bring back the original bytes of each line, now in the sorted order of the list.
    const std::string cp932 = "/\x93\xae\x89\xe6\r\n", latin1 = "/caf\xe9\r\n", utf8 = "/録画\r\n";
    WriteFile(kHozonSakiListFile, cp932 + latin1 + utf8);
    ListBoxLoadFromFile(HozonSakiList(), kHozonSakiListFile);
    EXPECT_EQ(Entries(), (Texts{"/caf\xe9", "/動画", "/録画"}));
    ListBoxSaveToFile(HozonSakiList(), kHozonSakiListFile);
    EXPECT_EQ(ReadFile(kHozonSakiListFile), latin1 + cp932 + utf8);
    // Sorts between "/caf\xe9" and "/動画", which moves "/録画" from index 2 to 3.
    ListBoxAdd(HozonSakiList(), "/new");
    ListBoxDelete(HozonSakiList(), 3); // "/録画", the list being sorted
    ListBoxSaveToFile(HozonSakiList(), kHozonSakiListFile);
    EXPECT_EQ(ReadFile(kHozonSakiListFile), latin1 + "/new\r\n" + cp932);
}

// An empty list and a list without a selection both give "". Index 1 is "/b" although it was added
// first, because the list is sorted.
TEST_F(ListFileTest, GetSelText) {
    EXPECT_EQ(ListBoxGetSelText(HozonSakiList()), "");
    ListBoxAdd(HozonSakiList(), "/b");
    ListBoxAdd(HozonSakiList(), "/a");
    EXPECT_EQ(ListBoxGetSelText(HozonSakiList()), "");
    ListBoxSetCurSel(HozonSakiList(), 1);
    EXPECT_EQ(ListBoxGetSelText(HozonSakiList()), "/b");
}

// Adding ignores the empty text, allows duplicates and does not select the new entry.
TEST_F(ListFileTest, AddSkipsTheEmptyText) {
    HozonSakiListAdd("");
    EXPECT_TRUE(Entries().empty());
    HozonSakiListAdd("/a");
    HozonSakiListAdd("/a");
    EXPECT_EQ(Entries(), (Texts{"/a", "/a"}));
    EXPECT_EQ(Selected(), "<none>");
}

// An exact match is case-sensitive and wins wherever it stands. For "/V/A" there is none, so the
// prefix search starts at the second entry and picks "/v/ab", although "/v/a" differs just in
// case. An empty folder selects nothing, even though it is a prefix of any text.
TEST_F(ListFileTest, SelectPrefersTheExactEntry) {
    struct Case {
        Texts list;
        std::string folder;
        std::string expected;
    };
    const Case cases[] = {
        {{"/v/a", "/v/ab"}, "/v/a", "/v/a"},
        {{"/v/a", "/v/ab", "/v/ac"}, "/v/ab", "/v/ab"},
        // Without an exact entry: case-insensitive prefix, from the second entry on.
        {{"/v/a", "/v/ab"}, "/V/A", "/v/ab"},
        {{"/v/a", "/v/ab"}, "", "<none>"},
        {{"/v/a", "/v/b"}, "/x", "<none>"},
    };
    for (const Case& c : cases) {
        // Without this, the entries of the case before would still be there to match.
        ListBoxReset(HozonSakiList());
        for (const std::string& e : c.list) ListBoxAdd(HozonSakiList(), e);
        HozonSakiListSelect(c.folder);
        EXPECT_EQ(Selected(), c.expected) << "\"" << c.folder << "\"";
    }
}

} // namespace
