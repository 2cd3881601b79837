// Shared helpers of the AVI library tests: scratch folder, ffmpeg/ffprobe runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/avi.h"

// A fresh folder for this test program's files.
std::string ScratchDir();
std::string ScratchPath(const std::string& name);
// The real samples folder, "" when it is absent.
std::string SamplesDir();
// The build folder (ZK_BINARY_DIR, else the one this test program lies in).
std::string BinaryDir();
// Our fixture maker, "" when it is not built.
std::string FixtureTool();

// Runs a shell command; returns its exit status and fills `out` with its standard output.
int RunCommand(const std::string& command, std::string* out = nullptr);
// Writes a file with the ffmpeg CLI from a lavfi test source; false when ffmpeg failed.
bool FfmpegWrite(const std::string& path, const std::string& args);

struct ProbePacket {
    int64_t size = 0;
    bool key = false;
};
// Packets of stream `selector` (e.g. "v:0") as ffprobe reads them.
std::vector<ProbePacket> ProbePackets(const std::string& path, const std::string& selector);
// What `ffmpeg -v error -i path -f null -` prints (empty = decodes cleanly),
// and ffprobe's warnings for the file.
std::string FfmpegDecodeErrors(const std::string& path);
std::string FfprobeWarnings(const std::string& path);

// Our reader's view of the video stream: chunk sizes and key frames.
struct StreamDump {
    int32_t length = -1;
    std::vector<int64_t> sizes;
    std::vector<bool> keys; // of each chunk
};
StreamDump DumpStream(const std::string& path, uint32_t type);

std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
