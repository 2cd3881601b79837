// A minute of screen recording as a recorder writes it, made by ffmpeg with
// a real codec, and where its idle stretches lie:
//    0-10 s  still screen, silence          idle
//   10-15 s  typing (a small box changes 5 times a second, the last time
//            at 14.8 s, and then stays as it is)
//   15-30 s  still screen, speech 22-27 s   idle 14.8-22 s; 27-30 s is too short
//   30-40 s  moving screen, silence
//   40-60 s  still screen, faint noise      idle
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

// ffmpeg options (inputs and codec) that write the recording; `codec` is
// h264 (GOP 300), h264-bframes (the same with three B-frames), mpeg4, zmbv
// or msvideo1.
inline std::string ScreenRecordingArgs(const std::string& codec, int width, int height, int fps) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string r = std::to_string(fps);
    auto frame = [fps](int seconds) { return std::to_string(seconds * fps); };
    const std::string video =
        "-f lavfi -i \"smptebars=s=" + size + ":r=" + r + ":d=60[b];testsrc=s=32x16:r=5:d=5,fps=" + r +
        ",tpad=start=" + frame(10) + ":stop=-1:start_mode=clone:stop_mode=clone[t];testsrc2=s=" + size + ":r=" + r +
        ":d=60[m];[b][t]overlay=x=20:y=20:shortest=1:enable='gte(n," + frame(10) + ")'[bt];[bt][m]overlay=enable='between(n," + frame(30) + "," +
        std::to_string(40 * fps - 1) + ")',format=yuv444p[out0]\"";
    const std::string sound =
        "-f lavfi -i \"aevalsrc='0.0004*(random(0)-0.5)+if(between(t,22,26.99999),0.1*sin(2*PI*220*t)*(0.5+0.5*sin(2*PI*3*t)),0)'"
        ":s=44100:d=60\"";
    std::string v;
    if (codec == "h264") v = "-c:v libx264 -g 300 -bf 0 -pix_fmt yuv420p";
    if (codec == "h264-bframes") v = "-c:v libx264 -g 300 -bf 3 -pix_fmt yuv420p";
    if (codec == "mpeg4") v = "-c:v mpeg4 -g 300 -bf 0 -q:v 4 -vtag XVID";
    if (codec == "zmbv") v = "-c:v zmbv -keyint_min 300 -pix_fmt bgr0";
    if (codec == "msvideo1") v = "-c:v msvideo1 -pix_fmt rgb555le";
    return video + " " + sound + " " + v + " -c:a pcm_s16le";
}

// The idle stretches (first frame, frame count) with the default settings:
// each idle part, from the first frame of its still picture, less half a
// second at both ends.
inline std::vector<std::pair<uint32_t, uint32_t>> ScreenRecordingStretches(int fps) {
    const uint32_t margin = uint32_t(std::ceil(0.5 * fps));
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (auto [a, b] : {std::pair{0.0, 10.0}, {14.8, 22.0}, {40.0, 60.0}}) {
        const uint32_t first = uint32_t(std::ceil(a * fps - 1e-9)), end = uint32_t(b * fps);
        out.emplace_back(first + margin, end - first - 2 * margin);
    }
    return out;
}
