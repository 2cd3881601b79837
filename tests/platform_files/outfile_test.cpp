// Outputs appear whole or not at all: nothing under the name while they are
// written, never over a file that took the name, nothing left when dropped,
// and the temporary files of a killed writer swept away by the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool IsTemporary(const std::string& name) { return name.rfind(".ZelkamEdit-", 0) == 0 && name.size() == 33; }

struct Mode {
    const char* name;
    bool named;
};
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }
constexpr Mode kModes[] = {{"Unnamed", false}, {"NamedTemporary", true}};

class OutFileTest : public ::testing::TestWithParam<Mode> {
protected:
    std::string dir;
    void SetUp() override {
        dir = MakeWorkDir("zk-outfile");
        ASSERT_FALSE(dir.empty());
        SetNamedTemporaries(GetParam().named);
    }
    void TearDown() override {
        SetNamedTemporaries(false);
        RemoveWorkDir(dir);
    }
    // The folder while a file is being written: nothing under its name, and
    // at most the one temporary file.
    void ExpectOnlyTemporary() {
        std::vector<std::string> names = Entries(dir);
        if (!GetParam().named) {
            EXPECT_TRUE(names.empty());
            return;
        }
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(IsTemporary(names[0])) << names[0];
    }
};

TEST_P(OutFileTest, TheNameAppearsOnlyWhenTheWholeFileIsCommitted) {
    OutFile f;
    ASSERT_TRUE(OutFileCreate(f, dir + "/out.avi"));
    ASSERT_TRUE(OutFileWrite(f, "first half ", 11));
    ExpectOnlyTemporary();
    ASSERT_TRUE(OutFileWrite(f, "second half", 11));
    ASSERT_TRUE(OutFileCommit(f));
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.avi"});
    EXPECT_EQ(Slurp(dir + "/out.avi"), "first half second half");
    EXPECT_EQ(fs::status(dir + "/out.avi").permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST_P(OutFileTest, AnAbandonedFileLeavesNothing) {
    OutFile f;
    ASSERT_TRUE(OutFileCreate(f, dir + "/out.wav"));
    ASSERT_TRUE(OutFileWrite(f, "partial", 7));
    OutFileAbandon(f);
    EXPECT_TRUE(Entries(dir).empty());
}

// Whatever takes the name while the file is written stays as it was: a
// file, a link to a file (never followed), a dangling link.
TEST_P(OutFileTest, WhatTookTheNameMeanwhileIsNeitherReplacedNorFollowed) {
    std::ofstream(dir + "/target") << "someone else's";
    struct Taker {
        const char* name;
        void (*take)(const std::string& path, const std::string& dir);
    };
    const Taker takers[] = {
        {"file", [](const std::string& p, const std::string&) { std::ofstream(p) << "appeared"; }},
        {"link", [](const std::string& p, const std::string& d) { fs::create_symlink(d + "/target", p); }},
        {"dangling link", [](const std::string& p, const std::string& d) { fs::create_symlink(d + "/none", p); }},
    };
    for (const Taker& t : takers) {
        SCOPED_TRACE(t.name);
        const std::string path = dir + "/out.avi";
        OutFile f;
        ASSERT_TRUE(OutFileCreate(f, path));
        ASSERT_TRUE(OutFileWrite(f, "ours", 4));
        t.take(path, dir);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(OutFileCommit(f));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(path + ": File exists"), std::string::npos) << log;
        EXPECT_EQ(Slurp(dir + "/target"), "someone else's");
        EXPECT_FALSE(fs::exists(dir + "/none"));
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"out.avi", "target"}));
        if (!fs::is_symlink(path)) {
            EXPECT_EQ(Slurp(path), "appeared");
        }
        fs::remove(path);
    }
}

TEST_P(OutFileTest, ANameThatIsTakenIsRefusedAtOnce) {
    fs::create_symlink(dir + "/none", dir + "/out.avi");
    OutFile f;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(OutFileCreate(f, dir + "/out.avi"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("open " + dir + "/out.avi: File exists"), std::string::npos);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.avi"});
    EXPECT_TRUE(fs::is_symlink(dir + "/out.avi"));
}

// The failing call is told with its path and the system's reason.
TEST_P(OutFileTest, AFullDiskFailsTheFileSaysWhyAndLeavesNothing) {
    OutFile f;
    ASSERT_TRUE(OutFileCreate(f, dir + "/out.avi"));
    SetWriteBudget(5);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(OutFileWrite(f, "more than five", 14));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zelkamedit: write " + dir + "/out.avi: No space left on device\n");
    SetWriteBudget(-1);
    OutFileAbandon(f);
    EXPECT_TRUE(Entries(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, OutFileTest, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

class SweepTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = MakeWorkDir("zk-sweep");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        SetNamedTemporaries(false);
        RemoveWorkDir(dir);
    }
};

// A writer killed in the middle leaves its temporary file; the sweep takes
// it, and only it: a file still being written, names that merely look
// alike, a link of the pattern and what it points to all stay.
TEST_F(SweepTest, RemovesOnlyTheTemporaryFilesOfDeadWriters) {
    SetNamedTemporaries(true);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutFile f;
        if (OutFileCreate(f, dir + "/killed.avi") && OutFileWrite(f, "partial", 7)) raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> left = Entries(dir);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(IsTemporary(left[0]));

    OutFile live;
    ASSERT_TRUE(OutFileCreate(live, dir + "/live.avi"));
    const std::vector<std::string> alike = {".ZelkamEdit-0123456789abcdef.tmp", ".ZelkamEdit-0123456789ABCDEF.part",
                                            ".ZelkamEdit-0123456789abcde.part", "ZelkamEdit-0123456789abcdef.part",
                                            ".ZelkamEdit-0123456789abcdefa.part"};
    for (const std::string& name : alike) std::ofstream(dir + "/" + name) << "x";
    std::ofstream(dir + "/target") << "kept";
    fs::create_symlink(dir + "/target", dir + "/.ZelkamEdit-00000000000000aa.part");
    fs::create_directory(dir + "/.ZelkamEdit-00000000000000bb.part");
    const std::vector<std::string> before = Entries(dir);

    RemoveAbandonedOutputs(dir);
    std::vector<std::string> want = before;
    want.erase(std::find(want.begin(), want.end(), left[0]));
    EXPECT_EQ(Entries(dir), want);
    EXPECT_EQ(Slurp(dir + "/target"), "kept");
    ASSERT_TRUE(OutFileCommit(live));
    EXPECT_TRUE(fs::exists(dir + "/live.avi"));
}

// A move puts the file under its new name only when it is complete there,
// never over a file, also onto another file system (a tmpfs), where it is
// copied: no temporary file stays beside it and the source goes.
TEST_F(SweepTest, AMoveNeverReplacesAFileOnThisOrAnotherFileSystem) {
    const std::string other = dir + "/other";
    fs::create_directory(other);
    const bool mounted = std::system(("mount -t tmpfs -o size=1m tmpfs '" + other + "' 2>/dev/null").c_str()) == 0;
    for (const std::string& to : {dir + "/to", other + "/to"}) {
        SCOPED_TRACE(to);
        if (to.find("/other/") != std::string::npos && !mounted) continue;
        std::ofstream(dir + "/from") << "moved";
        std::ofstream(to) << "was here";
        testing::internal::CaptureStderr();
        EXPECT_FALSE(MoveFileCopyAllowed(dir + "/from", to));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(Slurp(to), "was here");
        EXPECT_EQ(Slurp(dir + "/from"), "moved");
        fs::remove(to);
        EXPECT_TRUE(MoveFileCopyAllowed(dir + "/from", to));
        EXPECT_EQ(Slurp(to), "moved");
        EXPECT_FALSE(fs::exists(dir + "/from"));
        EXPECT_EQ(Entries(fs::path(to).parent_path().string()).size(), to.find("/other/") != std::string::npos ? 1u : 2u);
        fs::remove(to);
    }
    if (mounted) {
        EXPECT_EQ(std::system(("umount '" + other + "'").c_str()), 0);
    }
}

} // namespace
