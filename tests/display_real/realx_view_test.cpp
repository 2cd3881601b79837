// The program on a real X server (Xvfb): two recordings dropped the way a
// file manager drops them, shown in the wide layout, stepped, cut and the
// pink segment deleted; a recording with sound played and fast-previewed.
// Screenshots go to ZK_BINARY_DIR/screenshots.
#include <gtest/gtest.h>
#include <signal.h>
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

#include "destinations/xdnd_source.h"
#include "support/outside_tools.h"

namespace fs = std::filesystem;

namespace {

// The values are ints so that a failure prints numbers, not characters.
struct Rgb8 {
    int r, g, b;
    bool operator==(const Rgb8&) const = default;
};

// gtest prints a compared value through this operator, so a failed colour check reads as
// "0,222,222".
std::ostream& operator<<(std::ostream& os, const Rgb8& c) { return os << c.r << "," << c.g << "," << c.b; }

void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The status that RunStatus returns is dropped, so a caller can judge a command only by its text.
std::string Output(const std::string& command) {
    std::string out;
    RunStatus(command, out);
    return out;
}

bool OnPath(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A file that cannot be opened gives an empty string. StartXvfb relies on that while it polls for
// a file that may not be there yet.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A screenshot of one window as rows of RGB pixels.
struct Shot {
    int width = 0, height = 0;
    std::string rgb;
    Rgb8 At(int x, int y) const {
        // Rows run from the top without padding, three bytes to a pixel: in a shot 1600 wide, (20,
        // 307) starts at byte (307 * 1600 + 20) * 3 = 1473660. The caller must keep x and y inside
        // the shot, since nothing here checks them.
        size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        // The cast to uint8_t keeps bytes above 127 positive where char is signed; 222 would
        // otherwise come out as -34 and match no colour.
        return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
    }
};

class RealXViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the harness: the build folder is the parent of this program's.
        const char* env = std::getenv("ZK_BINARY_DIR");
        fs::path binaryDir = env ? fs::path(env) : fs::read_symlink("/proc/self/exe").parent_path().parent_path();
        program = binaryDir / "zelkamedit";
        // A skip leaves SetUp at once and the test body does not run, but TearDown still does. It
        // must therefore cope with an empty root and with pids that were never set.
        if (!fs::exists(program)) GTEST_SKIP() << "zelkamedit is not built";
        for (const char* tool : {"Xvfb", "xdotool", "import", "convert", "ffmpeg"}) {
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is missing";
        }
        shots = binaryDir / "screenshots";
        fs::create_directories(shots);
        char tmpl[] = "/tmp/zk-viewx-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        for (const char* dir : {"home/Desktop", "work", "run", "clips"}) fs::create_directories(root / dir);
        // The XDG rules want a runtime directory that only its owner can enter.
        fs::permissions(root / "run", fs::perms::owner_all);
        StartXvfb();
    }

    void TearDown() override {
        // The editor goes before the X server it is connected to.
        for (pid_t pid : {programPid, xvfbPid}) {
            // The check matters: kill with 0 signals the test's own process group, and with -1
            // every process it may reach. 0 is what Background returns when the pid file is empty.
            if (pid <= 0) continue;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }

    // Runs a command in the background and returns its pid, which the shell writes to a file
    // before std::system returns. The command stands inside single quotes, so it must contain
    // none. It should also exec its program: the pid is that of the background shell, and only
    // exec makes the program take it over.
    pid_t Background(const std::string& command) {
        std::string pidFile = (root / "pid").string();
        std::system(("sh -c '" + command + " & echo $! > " + pidFile + "'").c_str());
        return static_cast<pid_t>(std::atoi(ReadText(pidFile).c_str()));
    }

    void StartXvfb() {
        fs::path number = root / "display";
        // With -displayfd the server picks a free display itself and writes its number to
        // descriptor 3, here a file. Runs side by side thus do not fight over a fixed number.
        xvfbPid = Background("exec Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>" + number.string() +
                             " >/dev/null 2>&1");
        // Waits up to about 5 seconds (100 times 50 ms) for the number to be written.
        for (int i = 0; i < 100 && ReadText(number).empty(); ++i) Wait(50);
        ASSERT_FALSE(ReadText(number).empty()) << "Xvfb did not start";
        display = ":" + std::to_string(std::atoi(ReadText(number).c_str()));
    }

    void StartProgram() {
        // A private home and runtime directory keep the user's settings out of the run. Qt is held
        // to X11, and SDL's dummy driver lets sound play without a sound device.
        std::string env = "DISPLAY=" + display + " HOME=" + (root / "home").string() +
                          " XDG_RUNTIME_DIR=" + (root / "run").string() + " QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy";
        programPid = Background("cd " + (root / "work").string() + " && exec env " + env + " " + program.string() +
                                " >/dev/null 2>&1");
    }

    std::string X(const std::string& args) { return Output("DISPLAY=" + display + " " + args + " 2>/dev/null"); }

    // Polls for about 10 seconds and returns 0 if no window appears, which callers must check. If
    // several windows match, strtoull stops at the first line and so takes the first id.
    uint64_t WaitMainWindow() {
        for (int i = 0; i < 100; ++i) {
            std::string out = X("xdotool search --onlyvisible --name '^ZelkamEdit'");
            if (!out.empty()) return std::strtoull(out.c_str(), nullptr, 10);
            Wait(100);
        }
        return 0;
    }

    void Click(int x, int y) {
        // The coordinates count from the window's corner, so a click lands right wherever the
        // window sits on the screen.
        X("xdotool mousemove --window " + std::to_string(main) + " " + std::to_string(x) + " " + std::to_string(y) +
          " click 1");
        // Gives the program time to act and repaint, since the next step is often a Capture or
        // another click.
        Wait(500);
    }

    // Takes the picture with outside tools: import writes a PNG that stays in the screenshots
    // folder, and convert turns it into bare RGB bytes in the temporary folder. Those bytes have
    // no header, so the size is asked of identify. If a tool fails, the size or the pixels stay
    // empty, so tests check the height before they read pixels.
    Shot Capture(const std::string& name) {
        fs::path png = shots / (name + ".png");
        fs::path raw = root / (name + ".rgb");
        X("import -window " + std::to_string(main) + " '" + png.string() + "'");
        Shot shot;
        std::string size = Output("identify -format '%w %h' '" + png.string() + "'");
        std::sscanf(size.c_str(), "%d %d", &shot.width, &shot.height);
        Output("convert '" + png.string() + "' -depth 8 rgb:'" + raw.string() + "'");
        shot.rgb = ReadText(raw);
        return shot;
    }

    // Starts the editor, drops the clip, switches to the wide layout and
    // takes the first shot.
    void StartWideWith(const std::string& clip, const std::string& shotName, Shot& start) {
        StartProgram();
        main = WaitMainWindow();
        ASSERT_NE(main, 0u) << "the main window did not appear";
        Wait(500);
        ASSERT_TRUE(XdndDropFiles(display, main, 600, 30, {clip}));
        Wait(1500);
        Click(433 + 60, 35 + 10); // 1009: the wide layout
        Wait(1000);
        // Handed back through a parameter because gtest's ASSERT macros work only in functions
        // that return void.
        start = Capture(shotName);
        ASSERT_GT(start.height, 400) << "the wide layout";
    }

    std::string Clip(const std::string& name, const std::string& inputs = "-f lavfi -i testsrc=size=1920x1080:rate=30 -t 1") {
        fs::path out = root / "clips" / name;
        std::string command = "ffmpeg -nostdin -y -v error " + inputs + " -c:v mjpeg '" + out.string() + "'";
        // EXPECT rather than ASSERT, because this function returns a value. A failed ffmpeg fails
        // the test but does not stop it.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return out.string();
    }

    // A testsrc recording with a tone: every frame differs and is a key frame.
    std::string ClipWithSound(const std::string& name, int seconds) {
        std::string t = std::to_string(seconds);
        return Clip(name, "-f lavfi -i testsrc=size=640x360:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 -t " +
                              t + " -c:a pcm_s16le -q:v 20");
    }

    fs::path program, root, shots;
    std::string display;
    pid_t xvfbPid = -1, programPid = -1;
    uint64_t main = 0;
};

// Colours are compared exactly, which a 24-bit screen and lossless PNG files allow.
const Rgb8 kCyan{0, 222, 222};
const Rgb8 kBlue{0, 100, 255};
const Rgb8 kPink{250, 50, 250};

// Client pixels are the back buffer's, one row lower.
constexpr int kBand = 300 + 6 + 1;

TEST_F(RealXViewTest, TwoDroppedRecordingsAreShownSteppedCutAndDeleted) {
    // Each clip lasts one second at 30 frames a second, so the two make a timeline of 60 frames.
    std::string a = Clip("a.avi"), b = Clip("b.avi");
    StartProgram();
    main = WaitMainWindow();
    ASSERT_NE(main, 0u) << "the main window did not appear";
    Wait(500);
    // b.avi is named first in the drop, yet the checks below expect a.avi as segment 0.
    ASSERT_TRUE(XdndDropFiles(display, main, 600, 30, {b, a}));
    Wait(1500);
    Click(433 + 60, 35 + 10); // 1009: the wide layout
    Wait(1000);
    Shot loaded = Capture("view-loaded");
    ASSERT_GT(loaded.height, 400) << "the wide layout";
    EXPECT_NE(loaded.At(200, 100 + 1), kCyan) << "the first frame of b.avi";
    EXPECT_EQ(loaded.At(200, 240 + 1), kCyan) << "400 x 225: the rest of the box stays cyan";
    EXPECT_EQ(loaded.At(405, 100 + 1), kCyan);
    EXPECT_EQ(loaded.At(20, kBand), kBlue) << "segment 0: a.avi";
    EXPECT_EQ(loaded.At(1200, kBand), kPink) << "segment 1, current: b.avi";

    // Stepping starts at frame 30, where the current segment begins.
    Click(582 + 18, 410 + 15); // 1031 "10>": frame 40
    Click(582 + 18, 410 + 15); // frame 50
    Click(511 + 200, 252 + 22); // 1000 "区切る": segments 0..30, 30..50, 50..60
    Shot cut = Capture("view-cut");
    EXPECT_EQ(cut.At(20, kBand), kBlue);
    // 60 frames on 1470 pixels are 24.5 pixels each, so the cut at frame 50 lies 1225 pixels into
    // the band: x = 1470 is right of it and x = 1100 left of it.
    EXPECT_EQ(cut.At(1470, kBand), kPink) << "the new right-hand segment is current";
    EXPECT_NE(cut.At(1100, kBand), kPink);

    Click(984 + 86, 254 + 20); // 1055: delete the pink segment
    Shot deleted = Capture("view-deleted");
    // 50 frames on a 1470-pixel band: segment 1 (30..50) is now last and current.
    EXPECT_EQ(deleted.At(20, kBand), kBlue);
    // Each frame now takes 29.4 pixels, so segment 1 starts 882 pixels into the band and covers x
    // = 1300.
    EXPECT_EQ(deleted.At(1300, kBand), kPink);
    EXPECT_EQ(deleted.At(1485, kBand), kCyan) << "the band ends at TimelineLeft + TimelineWidth";
}

// The frame view's pixels (400 x 225 in the wide layout), one row lower.
std::string FrameView(const Shot& shot) {
    std::string view;
    // Row 0 is skipped. Each row adds its first 400 pixels, 1200 bytes, so views from two shots
    // can be compared as plain strings.
    for (int y = 1; y < 1 + 225; ++y) view += shot.rgb.substr(size_t(y) * size_t(shot.width) * 3, 400 * 3);
    return view;
}

// The middle of the marker's light fill below the band; -1 without it.
int MarkerX(const Shot& shot) {
    const Rgb8 fill{244, 244, 244};
    int64_t sum = 0, count = 0;
    // Averages the columns of all pixels with the fill colour in rows 367 to 382; a fill over
    // columns 100 to 110 gives 105.
    for (int y = 354 + 1 + 12; y < 354 + 1 + 28; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (!(shot.At(x, y) == fill)) continue;
            sum += x;
            ++count;
        }
    }
    return count == 0 ? -1 : int(sum / count);
}

TEST_F(RealXViewTest, PlaybackWithSoundMovesTheFrameAndTheMarker) {
    Shot start;
    // A failed ASSERT leaves only the helper; without this wrapper the test would go on with an
    // empty shot.
    ASSERT_NO_FATAL_FAILURE(StartWideWith(ClipWithSound("sound.avi", 20), "play-start", start));
    Click(559 + 34, 163 + 16); // 1015: play
    Wait(2500);
    Shot playing = Capture("play-mid");
    EXPECT_NE(FrameView(playing), FrameView(start)) << "a later frame is shown";
    // Without a marker MarkerX gives -1, and the comparison below would then pass for any marker
    // found later.
    ASSERT_GE(MarkerX(start), 0);
    EXPECT_GT(MarkerX(playing), MarkerX(start)) << "the marker has moved right";
    Click(644 + 29, 162 + 16); // 1016: stop
}

TEST_F(RealXViewTest, FastPreviewShowsLaterFramesWhileTheWindowAnswers) {
    Shot start;
    // At 120 seconds the clip has 3600 frames, to leave the preview plenty to show until the last
    // click.
    ASSERT_NO_FATAL_FAILURE(StartWideWith(ClipWithSound("keys.avi", 120), "preview-start", start));
    Click(552 + 39, 204 + 15); // 1021: fast preview
    Shot first = Capture("preview-first");
    Wait(300);
    Shot second = Capture("preview-second");
    EXPECT_NE(FrameView(first), FrameView(start));
    EXPECT_NE(FrameView(second), FrameView(first)) << "the preview moves on";
    // 1009 stays enabled during the preview: the window thread switches the layout.
    Click(433 + 60, 35 + 10);
    Wait(500);
    Shot narrow = Capture("preview-narrow");
    EXPECT_LT(narrow.height, 400) << "the narrow layout while the preview runs";
}

} // namespace
