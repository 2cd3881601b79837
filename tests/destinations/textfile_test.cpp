// The settings-file routines: whole-file read, line read, the two writers
// and the CP932 fallback.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/shell.h"
#include "dest_fixture.h"
#include "destinations/destinations.h"
#include "platform/headless.h"
#include "platform/system.h"

namespace {

// "/動画/ソフト" in CP932; the trail byte of ソ is 0x5C.
const std::string kCp932Folder = "/\x93\xae\x89\xe6/\x83\x5c\x83\x74\x83\x67";

class TextFileTest : public DestTest {};

TEST_F(TextFileTest, ReadAllTellsMissingFromEmpty) {
    std::string bytes = "junk";
    EXPECT_FALSE(FileReadAll(Abs("missing.txt"), bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(FileReadAll(root, bytes)) << "a folder cannot be opened as a file";

    WriteFile(Abs("empty.txt"), "");
    EXPECT_TRUE(FileReadAll(Abs("empty.txt"), bytes));
    EXPECT_TRUE(bytes.empty());

    const std::string binary("a\0b\r\n\xff", 6);
    WriteFile(Abs("bin.txt"), binary);
    EXPECT_TRUE(FileReadAll(Abs("bin.txt"), bytes));
    EXPECT_EQ(bytes, binary);
}

TEST_F(TextFileTest, ReadLine) {
    struct Case {
        std::string content;
        uint32_t line;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 0, "abc"},
        {"first\r\nsecond\r\n", 0, "first"},
        {"first\r\nsecond\r\n", 1, "second"},
        {"first\r\nsecond\r\n", 2, ""},
        {"a\tb\x01" "c\r\n", 0, "abc"},
        {"a\n\rb", 1, "b"},
        {"a\r\rb", 1, "b"},
        {"a\n\nb", 1, "b"},
        {"a\r\n\r\nb", 1, ""},
        {"a\r\n\r\nb", 2, "b"},
        {std::string("ab\0cd\r\nef", 9), 0, "ab"},
        {std::string("ab\0cd\r\nef", 9), 1, ""},
        {"/動画/ソフト\r\n", 0, "/動画/ソフト"},
        {kCp932Folder + "\r\n", 0, "/動画/ソフト"},
    };
    for (const Case& c : cases) {
        WriteFile(Abs("line.txt"), c.content);
        std::string dest = "previous";
        FileReadLine(dest, Abs("line.txt"), c.line);
        EXPECT_EQ(dest, c.expected) << "line " << c.line << " of \"" << c.content << "\"";
    }
}

TEST_F(TextFileTest, ReadLineOfMissingFileLeavesDestination) {
    std::string dest = "kept";
    FileReadLine(dest, Abs("missing.txt"), 0);
    EXPECT_EQ(dest, "kept");
    FileReadLine(dest, root, 0);
    EXPECT_EQ(dest, "kept");
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

TEST_F(TextFileTest, WriteTextCreatesAnewAndTruncates) {
    const std::string path = Abs("out.txt");
    WriteFile(path, "a much longer earlier content");
    EXPECT_EQ(FileWriteText(path, "12\r\n34\r\n"), 8u);
    EXPECT_EQ(ReadFile(path), "12\r\n34\r\n");
    EXPECT_EQ(FileWriteText(path, ""), 0u);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(TextFileTest, WritersIntoAMissingFolder) {
    const std::string path = Abs("no-such-folder/out.txt");
    EXPECT_EQ(FileWriteText(path, "abc"), 0u);
    EXPECT_TRUE(ShownMessageBoxes().empty()) << "FileWriteText reports nothing";

    EXPECT_EQ(FileWriteMy2(path, "abc", 3), 0u);
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    const MessageBoxRecord& box = ShownMessageBoxes()[0];
    EXPECT_EQ(box.text, "FileWriteMy2 INVALID_HANDLE_VALUE");
    EXPECT_EQ(box.caption, "");
    EXPECT_EQ(box.owner, MainWnd);
    EXPECT_EQ(box.flags, MB_OK);
    EXPECT_FALSE(Exists(path));
}

TEST_F(TextFileTest, WriteMy2WritesExactLength) {
    const std::string path = Abs("sel.txt");
    EXPECT_EQ(FileWriteMy2(path, "/mnt/movies-and-more", 11), 11u);
    EXPECT_EQ(ReadFile(path), "/mnt/movies");
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

// Names in the folder other than the file itself: what a failed
// replacement must not leave behind.
std::vector<std::string> OthersIn(const std::string& folder, const std::string& file) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != file) names.push_back(e.path().filename().string());
    return names;
}

TEST_F(TextFileTest, AFailingWriteKeepsTheOldFileWhole) {
    const std::string folder = MakeFolder("settings");
    const std::string path = folder + "/list.txt";
    const std::string old = "/mnt/a\r\n/mnt/b\r\n";
    WriteFile(path, old);
    const std::string longer = old + "/mnt/c\r\n";
    for (int64_t budget : {int64_t(0), int64_t(9)}) {
        SCOPED_TRACE(budget);
        ClearShownMessageBoxes();
        SetWriteBudget(budget);
        EXPECT_EQ(FileWriteText(path, longer), 0u);
        SetWriteBudget(budget);
        EXPECT_EQ(FileWriteMy2(path, longer.data(), longer.size()), 0u);
        SetWriteBudget(-1);
        EXPECT_EQ(ReadFile(path), old);
        EXPECT_TRUE(OthersIn(folder, "list.txt").empty());
        ASSERT_EQ(MessageTexts(), std::vector<std::string>{"FileWriteMy2 INVALID_HANDLE_VALUE"})
            << "FileWriteText tells nothing, FileWriteMy2 tells";
    }
    EXPECT_EQ(FileWriteMy2(path, longer.data(), longer.size()), longer.size());
    EXPECT_EQ(ReadFile(path), longer);
    EXPECT_TRUE(OthersIn(folder, "list.txt").empty());
}

// A FIFO (kept open for reading, so a blocking writer would not hang the
// test but fill the pipe) and a device: missing to readers, a failure to
// writers, and left as they are.
TEST_F(TextFileTest, OnlyRegularFilesAreReadOrReplaced) {
    const std::string fifo = Abs("fifo.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string device = Abs("device.txt");
    std::filesystem::create_symlink("/dev/null", device);
    for (const std::string& path : {fifo, device}) {
        SCOPED_TRACE(path);
        ClearShownMessageBoxes();
        std::string bytes = "junk";
        EXPECT_FALSE(FileReadAll(path, bytes));
        std::string dest = "kept";
        FileReadLine(dest, path, 0);
        EXPECT_EQ(dest, "kept");
        EXPECT_EQ(FileWriteText(path, "abc"), 0u);
        EXPECT_EQ(FileWriteMy2(path, "abc", 3), 0u);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"FileWriteMy2 INVALID_HANDLE_VALUE"});
    }
    char got[8];
    EXPECT_EQ(read(reader, got, sizeof got), 0) << "nothing was written into the FIFO";
    close(reader);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(device));
}

TEST(SettingsText, EachLineIsReadByItsOwnRule) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"/home/a/Desktop\r\n", "/home/a/Desktop\r\n"},
        {"/ホーム/録画 😀\r\n", "/ホーム/録画 😀\r\n"},
        {kCp932Folder, "/動画/ソフト"},
        {"/\x83\x5c", "/ソ"},
        // Half-width katakana ｱ, then a byte that is no CP932 character: the line stays as its bytes.
        {"\xb1\xff", "\xb1\xff"},
        // An overlong '/' is not UTF-8: its bytes are half-width katakana in CP932.
        {"\xc0\xaf", "ﾀｯ"},
        // A UTF-8 surrogate is not UTF-8, nor CP932 throughout.
        {"\xed\xa0\x80", "\xed\xa0\x80"},
        // A Latin-1 folder name ends on a CP932 lead byte.
        {"/home/a/caf\xe9\r\n", "/home/a/caf\xe9\r\n"},
        // One line of each kind: none spoils the others.
        {"/ホーム/録画\r\n" + kCp932Folder + "\r\n/caf\xe9\r\n/a\n/b\r\r",
         "/ホーム/録画\r\n/動画/ソフト\r\n/caf\xe9\r\n/a\n/b\r\r"},
    };
    for (const Case& c : cases) EXPECT_EQ(SettingsTextToUtf8(c.bytes), c.expected) << c.bytes;
}

} // namespace
