// The command-line tools we did not write, as the tests ask them.
#pragma once

#include <cstdio>
#include <string>

// Runs a shell command and fills `out` with its standard output (the caller
// redirects what else it wants); its wait status, -1 when it could not start.
inline int RunStatus(const std::string& command, std::string& out) {
    out.clear();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[1 << 16];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    return pclose(p);
}

// Standard output of a shell command; a command that cannot start says so.
inline std::string RunCapture(const std::string& command) {
    std::string out;
    return RunStatus(command, out) == -1 ? "popen failed" : out;
}

// What `ffprobe -v warning` and `ffmpeg -v error -i PATH -f null -` say of a file ("" = clean).
inline std::string ToolComplaints(const std::string& path) {
    return RunCapture("ffprobe -v warning '" + path + "' 2>&1 >/dev/null") +
           RunCapture("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
}

// Every video frame of a file as ffmpeg decodes it: top-down BGRA rows, frame after frame.
inline std::string FfmpegBgra(const std::string& path) {
    return RunCapture("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -f rawvideo -pix_fmt bgra - 2>/dev/null");
}
