/*
 * Checks that file paths handed over by name reach the window of an accepting instance as a drop.
 * HandFilesToInstance talks to the acceptor through a socket in the lock folder, the acceptor
 * posts WM_DROPFILES, and the procedure here stores paths and point for the test to compare.
 * AcceptHandedFiles must run first, or the handing over reports false. Both sides live in the same
 * process.
 */
#include "headless_fixture.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace {

// Filled together, one entry per drop, so equal indexes belong to the same drop.
std::vector<std::vector<std::string>> gDropped;
std::vector<Point> gPoints;

intptr_t Proc(WindowId w, uint32_t m, uintptr_t wp, intptr_t lp) {
    if (m == WM_DROPFILES) {
        // Paths and point are read before DragFinish, which ends the drop.
        gDropped.push_back(DragQueryFiles(static_cast<DropId>(wp)));
        gPoints.push_back(DragQueryPoint(static_cast<DropId>(wp)));
        DragFinish(static_cast<DropId>(wp));
    }
    return DefWindowProc(w, m, wp, lp);
}

class HandedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test runs at the same time out of each other's sockets.
        folder = std::filesystem::temp_directory_path() / ("zk-handed-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        PlatformOptions options;
        options.backend = Backend::Headless;
        options.lockFolder = folder.string();
        PlatformInit(options);
        gDropped.clear();
        gPoints.clear();
        TopLevelDesc desc;
        desc.proc = Proc;
        main = CreateTopLevelWindow(desc);
    }
    void TearDown() override {
        // Shut down first: the acceptor's socket lies in the folder removed next.
        PlatformShutdown();
        std::filesystem::remove_all(folder);
    }
    // The acceptor posts from its own thread: run the loop until it has.
    void WaitForDrops(size_t count) {
        // Gives up after 100 rounds of 20 ms, about two seconds; the caller's check of the count
        // then fails.
        for (int i = 0; i < 100 && gDropped.size() < count; ++i) RunMessagesFor(20);
    }
    std::filesystem::path folder;
    WindowId main = 0;
};

TEST_F(HandedFiles, ALaterStartsFilesArriveAsADropOnNoControlInOrder) {
    AcceptHandedFiles("zk-test", main);
    ASSERT_TRUE(HandFilesToInstance("zk-test", {"/v/b.avi", "relative.avi", "/v/名前 a.avi"}));
    WaitForDrops(1);
    ASSERT_EQ(gDropped.size(), 1u);
    EXPECT_EQ(gDropped[0], (std::vector<std::string>{"/v/b.avi", "/v/名前 a.avi"})) << "only absolute paths are taken";
    EXPECT_EQ(gPoints[0].x, kNoDropPoint.x);
    EXPECT_EQ(gPoints[0].y, kNoDropPoint.y);

    // A second call shows that the acceptor keeps listening after its first delivery.
    ASSERT_TRUE(HandFilesToInstance("zk-test", {"/v/c.avi"}));
    WaitForDrops(2);
    ASSERT_EQ(gDropped.size(), 2u);
    EXPECT_EQ(gDropped[1], std::vector<std::string>{"/v/c.avi"});
}

TEST_F(HandedFiles, NobodyTakesThemWithoutAnAcceptorOrAfterShutdown) {
    EXPECT_FALSE(HandFilesToInstance("zk-test", {"/v/a.avi"}));
    AcceptHandedFiles("zk-test", main);
    PlatformShutdown();
    EXPECT_FALSE(HandFilesToInstance("zk-test", {"/v/a.avi"}));
    EXPECT_FALSE(std::filesystem::exists(folder / "zk-test.files")) << "the socket goes with the acceptor";
    PlatformOptions options;
    options.backend = Backend::Headless;
    // Started again so that the shutdown in TearDown has a running platform to end.
    PlatformInit(options);
}

TEST_F(HandedFiles, TheSocketLeftByAStartThatDiedIsReplaced) {
    std::string path = (folder / "zk-test.files").string();
    int dead = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    // Binding creates the socket file, and closing the descriptor does not remove it. With nobody
    // listening, this is what a process that died leaves behind.
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(dead);
    AcceptHandedFiles("zk-test", main);
    ASSERT_TRUE(HandFilesToInstance("zk-test", {"/v/a.avi"}));
    WaitForDrops(1);
    EXPECT_EQ(gDropped.size(), 1u);
}

} // namespace
