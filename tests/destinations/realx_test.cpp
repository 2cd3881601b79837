// The program itself on a real X server (Xvfb): a destination added by
// dropping a file on the destination window and chosen in the list is still
// the chosen one after a restart.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/outside_tools.h"
#include "xdnd_source.h"

namespace fs = std::filesystem;

namespace {

bool OnPath(const char* tool) {
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string ReadAllText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
            int keepFd = -1) {
    // Everything the child needs is made before the fork: it may not allocate.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    if (keepFd < 0) dup2(null, 1);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

// Waits for the process; false (after killing it) when it outlives the time.
// A time of 0 just kills it.
bool WaitExit(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        SleepMs(50);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

class RealXTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* binaryDir = std::getenv("ZK_BINARY_DIR");
        program = binaryDir ? fs::path(binaryDir) / "zelkamedit" : fs::path();
        if (program.empty() || !fs::exists(program)) GTEST_SKIP() << "zelkamedit is not built";
        if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is missing";
        char tmpl[] = "/tmp/zk-destx-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "home/Desktop");
        fs::create_directories(root / "work");
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        StartXvfb();
    }

    void TearDown() override {
        if (running > 0) WaitExit(running, 0);
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            WaitExit(xvfb, 5000);
        }
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }

    void StartXvfb() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24",
                      "-nolisten", "tcp"},
                     {"PATH=/usr/bin:/bin"}, "", fds[1]);
        close(fds[1]);
        char number[16] = {};
        ssize_t got = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        ASSERT_GT(got, 0) << "Xvfb did not start";
        display = ":" + std::string(number, strcspn(number, "\n"));
    }

    std::vector<std::string> ProgramEnv() const {
        return {"DISPLAY=" + display,
                "HOME=" + (root / "home").string(),
                "XDG_CONFIG_HOME=" + (root / "home/.config").string(),
                "XDG_RUNTIME_DIR=" + (root / "run").string(),
                "QT_QPA_PLATFORM=xcb",
                "SDL_AUDIODRIVER=dummy",
                "PATH=/usr/bin:/bin"};
    }

    std::string Xdotool(const std::string& args) const {
        std::string command = "DISPLAY=" + display + " xdotool " + args + " 2>/dev/null";
        std::string out;
        RunStatus(command, out);
        return out;
    }

    // The id of the visible window whose title starts with the text, 0 after the time-out.
    uint64_t WaitWindow(const std::string& title, int timeoutMs = 10000) const {
        for (int waited = 0; waited < timeoutMs; waited += 100) {
            std::string out = Xdotool("search --onlyvisible --name '^" + title + "'");
            if (!out.empty()) return std::strtoull(out.c_str(), nullptr, 10);
            SleepMs(100);
        }
        return 0;
    }

    // The main window once it has the wide layout's height; 0 after the time-out.
    uint64_t WaitWideMainWindow(int timeoutMs = 10000) const {
        for (int waited = 0; waited < timeoutMs; waited += 100) {
            uint64_t id = WaitWindow("ZelkamEdit", 100);
            std::string geometry = id ? Xdotool("getwindowgeometry --shell " + std::to_string(id)) : "";
            size_t at = geometry.find("HEIGHT=");
            if (at != std::string::npos && std::atoi(geometry.c_str() + at + 7) > 200) return id;
            SleepMs(100);
        }
        return 0;
    }

    bool WaitHidden(const std::string& title, int timeoutMs = 5000) const {
        for (int waited = 0; waited < timeoutMs; waited += 100) {
            if (Xdotool("search --onlyvisible --name '^" + title + "'").empty()) return true;
            SleepMs(100);
        }
        return false;
    }

    void ClickAt(uint64_t window, int x, int y) const {
        Xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " +
                std::to_string(y) + " click 1");
        SleepMs(300);
    }

    void StartProgram() { running = Spawn({program.string()}, ProgramEnv(), (root / "work").string()); }

    // Closes the main window as its close box does and waits for the end.
    bool CloseProgram(uint64_t main) {
        if (!XCloseWindow(display, main)) return false;
        bool ended = WaitExit(running, 10000);
        running = -1;
        return ended;
    }

    fs::path Settings(const char* name) const { return root / "work/個人設定" / name; }

    fs::path program;
    fs::path root;
    std::string display;
    pid_t xvfb = -1;
    pid_t running = -1; // the program, while it runs
};

TEST_F(RealXTest, DroppedDestinationChosenInTheListSurvivesARestart) {
    const fs::path folder = root / "録画 ソフト";
    fs::create_directories(folder);
    std::ofstream(folder / "clip.avi") << "x";
    const std::string desktop = (root / "home/Desktop").string();

    StartProgram();
    uint64_t main = WaitWindow("ZelkamEdit");
    ASSERT_NE(main, 0u) << "the main window did not appear";
    ClickAt(main, 433 + 60, 35 + 10); // 1009: the wide layout shows 1020
    main = WaitWideMainWindow(); // a layout change may give the window a new X id
    ASSERT_NE(main, 0u) << "the wide layout did not come";
    ClickAt(main, 778 + 74, 127 + 12); // 1020: the destination window
    uint64_t dest = WaitWindow("HozonFolderPath");
    ASSERT_NE(dest, 0u) << "the destination window did not appear";
    ASSERT_TRUE(XdndDropFiles(display, dest, 300, 30, {(folder / "clip.avi").string()}));
    SleepMs(300);
    ClickAt(dest, 544 + 44, 54 + 10); // OK
    EXPECT_TRUE(WaitHidden("HozonFolderPath"));
    // The list holds the desktop (first run) and the folder; choose the
    // desktop, then the folder, by clicking their rows (rows are 13 to 19
    // pixels high, as the UI face has it).
    ClickAt(main, 602 + 100, 57 + 10);
    ClickAt(main, 602 + 100, 57 + 22);
    ASSERT_TRUE(CloseProgram(main)) << "the program did not end";

    EXPECT_EQ(ReadAllText(Settings("保存先指定.txt")), desktop + "\r\n" + folder.string() + "\r\n");
    EXPECT_EQ(ReadAllText(Settings("選択保存先.txt")), folder.string());

    StartProgram();
    main = WaitWindow("ZelkamEdit");
    ASSERT_NE(main, 0u);
    SleepMs(300);
    ASSERT_TRUE(CloseProgram(main));

    EXPECT_EQ(ReadAllText(Settings("保存先指定.txt")), desktop + "\r\n" + folder.string() + "\r\n");
    EXPECT_EQ(ReadAllText(Settings("選択保存先.txt")), folder.string()) << "the choice survives the restart";
}

} // namespace
