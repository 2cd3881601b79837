/*
 * Gives the AVI tests their file paths, runs ffmpeg and ffprobe through the shell, and reads
 * streams back through the AVI library. The path helpers build on one scratch folder per process,
 * with a subfolder for each running test. The command helpers go through RunCommand and turn its
 * text or exit status into results a test can compare. DumpStream gives the library's own view of
 * a file, to be held against what ffprobe reports.
 */
#include "avi_test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/outside_tools.h"

// Never destroyed: the exit handler that removes the folder runs after
// static objects are gone.
std::string ScratchDir() {
    static const std::string* dir = [] {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        auto* d = new std::string(std::filesystem::temp_directory_path().string() + "/zk-avi-test-" +
                                  std::to_string(getpid()));
        std::filesystem::create_directories(*d);
        std::atexit([] { std::filesystem::remove_all(ScratchDir()); });
        return d;
    }();
    return *dir;
}

// A folder of the running test's own: the AVI writer never replaces a file,
// and one process runs many tests that write files of the same names.
std::string ScratchPath(const std::string& name) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test there is no test name, so the file goes straight into the shared
    // scratch folder.
    if (!test) return ScratchDir() + "/" + name;
    std::string folder = std::string(test->test_suite_name()) + "." + test->name();
    // Names of parameterised tests contain slashes, which would create nested folders.
    // "Suite/0.Name/1" becomes "Suite_0.Name_1".
    std::replace(folder.begin(), folder.end(), '/', '_');
    std::filesystem::create_directories(ScratchDir() + "/" + folder);
    return ScratchDir() + "/" + folder + "/" + name;
}

std::string SamplesDir() {
    const char* env = std::getenv("ZK_SAMPLES");
    std::string dir = env ? env : "";
    // A ZK_SAMPLES that is set but empty counts as not set.
    if (dir.empty()) {
        const char* src = std::getenv("ZK_SOURCE_DIR");
        // Without the harness's variables, the source dir is where this file lies.
        std::string source = src ? src : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
        dir = source + "/../shared/samples";
    }
    return std::filesystem::is_directory(dir) ? dir : "";
}

std::string BinaryDir() {
    const char* bin = std::getenv("ZK_BINARY_DIR");
    if (bin) return bin;
    // Two steps up from the executable: a program at build/tests/prog gives build.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

std::string FixtureTool() {
    std::string path = BinaryDir() + "/tools/zk-fixture";
    return std::filesystem::exists(path) ? path : "";
}

int RunCommand(const std::string& command, std::string* out) {
    std::string text;
    int status = RunStatus(command, text);
    if (out) *out = text;
    // Gives the exit code when the command ended by itself, and -1 when it could not be run or was
    // killed by a signal. `out` is filled in either case.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool FfmpegWrite(const std::string& path, const std::string& args) {
    return RunCommand("ffmpeg -nostdin -v error -y " + args + " '" + path + "' 2>&1") == 0;
}

std::vector<ProbePacket> ProbePackets(const std::string& path, const std::string& selector) {
    std::string out;
    RunCommand("ffprobe -v error -select_streams " + selector +
                   " -show_entries packet=size,flags -of csv=p=0 '" + path + "'",
               &out);
    std::vector<ProbePacket> packets;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // A line such as "1234,K__" gives size 1234 and a key frame. Lines without a comma are
        // skipped. The exit status is not looked at, so a run that prints no packets gives an
        // empty list.
        size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        packets.push_back({std::stoll(line.substr(0, comma)), line.find('K', comma) != std::string::npos});
    }
    return packets;
}

std::string FfmpegDecodeErrors(const std::string& path) {
    std::string out;
    RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &out);
    return out;
}

std::string FfprobeWarnings(const std::string& path) {
    std::string out;
    // The order of the redirections matters: the warnings are first sent to the captured output,
    // then the normal output is thrown away. The other way round, both would be lost.
    RunCommand("ffprobe -v warning -show_streams '" + path + "' 2>&1 >/dev/null", &out);
    return out;
}

StreamDump DumpStream(const std::string& path, uint32_t type) {
    StreamDump d;
    AviStream* s = nullptr;
    // On failure the length keeps its default of -1, which tells an unopened stream from an empty
    // one.
    if (AVIStreamOpenFromFile(&s, path, type, 0, OF_READ_SHARE_DENY_WRITE) != 0) return d;
    d.length = AVIStreamLength(s);
    int32_t start = AVIStreamStart(s);
    for (int32_t i = 0; i < d.length; ++i) {
        int32_t bytes = 0, samples = 0;
        // A null buffer asks just for the chunk's size. Positions count from the stream's start,
        // which need not be 0.
        AVIStreamRead(s, start + i, 1, nullptr, 0, &bytes, &samples);
        d.sizes.push_back(bytes);
        d.keys.push_back(AviStreamChunkIsKey(s, start + i));
    }
    AVIStreamRelease(s);
    return d;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
