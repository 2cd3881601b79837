// Without sound devices the editor ends after its box; the terminal gets one
// line that says what the sound driver found and how to start without sound
// hardware.
#include <stdlib.h>

#include <cstdlib>
#include <sstream>

#include "support/outside_tools.h"
#include "support/workdir.h"
#include "wave_fixture.h"

namespace {

// The environment goes in front of the command and the options after it; driver and counts are
// pieces of text that the reported line has to contain.
struct LineCase {
    const char* name;
    const char* environment;
    const char* options;
    const char* driver;
    const char* counts;
};

const LineCase kLineCases[] = {
    {"SdlWithoutDriver", "SDL_AUDIODRIVER=no-such-driver", "--sdl-sound", "sound driver SDL, no driver (",
     "output devices 0, input devices 0;"},
    {"HeadlessWithoutInput", "", "--audio-inputs 0", "sound driver headless, no SDL,",
     "output devices 1, input devices 0;"},
    {"HeadlessWithoutOutput", "", "--audio-outputs 0", "sound driver headless, no SDL,",
     "output devices 0, input devices 1;"},
};

class NoSoundLine : public ::testing::TestWithParam<LineCase> {
protected:
    std::string dir;
    void SetUp() override {
        dir = MakeWorkDir("zk-nosound");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { RemoveWorkDir(dir); }
    // Runs the batch tool through a shell and returns only what it wrote to standard error. The
    // order of the redirections matters: standard error is first joined to the captured output,
    // then standard output alone is dropped. The other way round both would be lost. An empty
    // environment is fine, since env then just runs the command.
    std::string Stderr(const std::string& environment, const std::string& options) {
        std::string batch = std::string(std::getenv("ZK_BINARY_DIR")) + "/tools/zelkamedit-batch";
        return RunCapture("env " + environment + " '" + batch + "' --workdir '" + dir + "/w' " + options +
                          " state 2>&1 >/dev/null");
    }
};

// Returns each line that contains the part, in order, so callers can check the number of matches
// as well as their text.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

} // namespace

TEST_P(NoSoundLine, OneLineNamesTheDriverTheDevicesAndTheWayOut) {
    std::string err = Stderr(GetParam().environment, GetParam().options);
    // The line is found by the advice it gives, and the size check shows that it is printed once,
    // not per device or per attempt.
    std::vector<std::string> lines = LinesWith(err, "SDL_AUDIODRIVER=dummy");
    ASSERT_EQ(lines.size(), 1u) << err;
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(lines[0].rfind("zelkamedit: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(GetParam().driver), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(GetParam().counts), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("starts the editor without sound hardware"), std::string::npos) << lines[0];
    // The message of the box must also turn up once; the extra line does not replace it.
    EXPECT_EQ(LinesWith(err, "デバイスがありません").size(), 1u) << err;
}

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Devices, NoSoundLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Declared with TEST_F, so it runs once without a parameter and must not call GetParam, although
// its fixture is a parameterised one.
TEST_F(NoSoundLine, ThereIsNoLineWhenTheDevicesAreThere) {
    std::string err = Stderr("SDL_AUDIODRIVER=dummy", "--sdl-sound");
    EXPECT_TRUE(LinesWith(err, "sound driver").empty()) << err;
    EXPECT_TRUE(LinesWith(err, "デバイスがありません").empty()) << err;
}
