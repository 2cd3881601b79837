/*
 * Runs ffmpeg, ffprobe and gst-launch as shell commands and turns what they print into values the
 * tests can compare. Two routes lead to the shell: ToolBytes keeps standard output alone, for text
 * to parse and for raw pictures and samples, while RunTool mixes in standard error where messages
 * or the exit status matter. The probing and decoding functions report no tool failure of their
 * own, so one shows up as missing fields, pictures or samples.
 */
#include "outside_tools.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/outside_tools.h"

namespace {

// Standard output only (binary), standard error dropped.
std::string ToolBytes(const std::string& command) {
    std::string out;
    // The exit status is dropped. Standard error must stay out, because one stray message byte
    // would shift every picture or sample after it.
    RunStatus(command + " 2>/dev/null", out);
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

std::string StreamEntries(const std::string& path, const char* stream, const char* entries) {
    return ToolBytes("ffprobe -v error -select_streams " + std::string(stream) + " -show_entries stream=" + entries +
                     " -of default=nw=1 " + Quoted(path));
}

std::string Field(const std::string& text, const std::string& key) {
    for (const std::string& line : Lines(text)) {
        // The match must start the line and include the sign, so "width" does not pick up a line
        // such as coded_width=160. A missing key gives "", which atoi turns into 0.
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "";
}

// Bytes of one picture in the formats ComparisonPixFmt yields.
size_t PictureBytes(const std::string& pixFmt, int32_t w, int32_t h) {
    size_t area = size_t(w) * size_t(h);
    // Chroma planes round odd sizes up: a width of 161 gives 81 columns. A 160x120 picture takes
    // 19200 + 2 * 80 * 60 = 28800 bytes in yuv420p.
    size_t cw = size_t(w + 1) / 2, ch = size_t(h + 1) / 2;
    if (pixFmt == "yuv420p" || pixFmt == "yuvj420p") return area + 2 * cw * ch;
    if (pixFmt == "yuv422p" || pixFmt == "yuvj422p") return area + 2 * cw * size_t(h);
    if (pixFmt == "yuv444p" || pixFmt == "yuvj444p") return 3 * area;
    return 3 * area; // rgb24
}

} // namespace

ToolRun RunTool(const std::string& command) {
    ToolRun run;
    run.status = RunStatus(command + " 2>&1", run.out);
    return run;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool FfmpegMake(const std::string& args, const std::string& out) {
    ToolRun run = RunTool("ffmpeg -nostdin -y -v error " + args + " " + Quoted(out));
    if (run.status != 0) std::fprintf(stderr, "ffmpeg %s: %s\n", args.c_str(), run.out.c_str());
    return run.status == 0;
}

VideoProbe ProbeVideo(const std::string& path) {
    std::string s = StreamEntries(path, "v:0", "width,height,r_frame_rate,pix_fmt");
    VideoProbe p;
    p.width = std::atoi(Field(s, "width").c_str());
    p.height = std::atoi(Field(s, "height").c_str());
    p.pixFmt = Field(s, "pix_fmt");
    std::string rate = Field(s, "r_frame_rate");
    size_t slash = rate.find('/');
    // "30/1" becomes 30 and 1. Without a slash rateNum keeps its 0, so ok ends up false.
    if (slash != std::string::npos) {
        p.rateNum = std::atoll(rate.substr(0, slash).c_str());
        p.rateDen = std::atoll(rate.substr(slash + 1).c_str());
    }
    p.ok = p.width > 0 && p.height > 0 && p.rateNum > 0 && p.rateDen > 0;
    return p;
}

SoundProbe ProbeSound(const std::string& path) {
    std::string s = StreamEntries(path, "a:0", "codec_name,sample_rate,channels");
    SoundProbe p;
    p.codec = Field(s, "codec_name");
    p.rate = std::atoi(Field(s, "sample_rate").c_str());
    p.channels = std::atoi(Field(s, "channels").c_str());
    p.present = !p.codec.empty();
    return p;
}

std::vector<bool> KeyFrames(const std::string& path) {
    std::vector<bool> keys;
    std::string s = ToolBytes("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                              Quoted(path));
    // The flags of a key packet begin with K. Packets come in stored order, which can differ from
    // the order shown once there are B-frames.
    for (const std::string& line : Lines(s)) keys.push_back(line[0] == 'K');
    return keys;
}

std::string ComparisonPixFmt(const std::string& sourcePixFmt) {
    for (const char* yuv : {"yuv420p", "yuvj420p", "yuv422p", "yuvj422p", "yuv444p", "yuvj444p"}) {
        if (sourcePixFmt == yuv) return sourcePixFmt;
    }
    return "rgb24";
}

Pictures DecodePictures(const std::string& path, const std::string& pixFmt, int32_t width, int32_t height) {
    Pictures p;
    // Nothing here scales, so width and height must be the video's own or the picture boundaries
    // fall in the wrong places. Passthrough keeps ffmpeg from repeating or dropping pictures to
    // even out the rate, which could hide a missing one.
    p.frameBytes = PictureBytes(pixFmt, width, height);
    std::string raw = ToolBytes("ffmpeg -nostdin -v error -i " + Quoted(path) +
                                " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt " + pixFmt + " -");
    p.bytes.assign(raw.begin(), raw.end());
    return p;
}

Pictures DecodeScaledPictures(const std::string& path, const std::string& pixFmt, int32_t width, int32_t height) {
    Pictures p;
    p.frameBytes = PictureBytes(pixFmt, width, height);
    const std::string size = std::to_string(width) + ":" + std::to_string(height);
    std::string raw = ToolBytes("ffmpeg -nostdin -v error -i " + Quoted(path) + " -map 0:v:0 -vf format=rgb24,scale=" + size +
                                ":flags=area -fps_mode passthrough -f rawvideo -pix_fmt " + pixFmt + " -");
    p.bytes.assign(raw.begin(), raw.end());
    return p;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t bytes) {
    double sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Identical pictures would divide by zero below. For scale, every byte off by one gives 48.1
    // dB, off by two 42.1 dB.
    if (sum == 0) return 999;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(bytes)));
}

std::vector<int16_t> DecodeSound(const std::string& path) {
    std::string raw =
        ToolBytes("ffmpeg -nostdin -v error -i " + Quoted(path) + " -map 0:a:0 -f s16le -acodec pcm_s16le -");
    std::vector<int16_t> samples(raw.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Low byte first: 0x34 0x12 becomes 0x1234. Going through uint8_t stops a negative char
        // from spreading its sign bits into the high byte.
        samples[i] = int16_t(uint16_t(uint8_t(raw[2 * i])) | uint16_t(uint8_t(raw[2 * i + 1])) << 8);
    }
    return samples;
}

std::string FfprobeWarnings(const std::string& path) {
    return RunTool("ffprobe -v warning " + Quoted(path)).out;
}

std::string FfmpegDecodeErrors(const std::string& path) {
    return RunTool("ffmpeg -nostdin -v error -i " + Quoted(path) + " -f null -").out;
}

int64_t GstPictures(const std::string& path, const std::string& decoder, std::string& log) {
    const std::string decode = decoder.empty() ? "" : decoder + " ! ";
    ToolRun run = RunTool("gst-launch-1.0 filesrc location=" + Quoted(path) + " ! avidemux ! " + decode +
                          "fakesink silent=false -v");
    int64_t frames = 0;
    bool bad = run.status != 0;
    for (const std::string& line : Lines(run.out)) {
        // fakesink reports one such line per buffer, so a palette change handed on as its own
        // buffer counts too.
        if (line.find("last-message = chain") != std::string::npos) ++frames;
        if (line.find("ERROR") != std::string::npos || line.find("WARNING") != std::string::npos) {
            bad = true;
            log += line + "\n";
        }
    }
    // A non-zero exit alone also gives -1, without adding a line to log.
    return bad ? -1 : frames;
}
