// What the outside tools (ffmpeg, ffprobe, GStreamer) say about an AVI file:
// the judges of our outputs, because we did not write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ToolRun {
    int status = -1;
    std::string out; // standard output and standard error together
};
ToolRun RunTool(const std::string& command);
std::string Quoted(const std::string& path);

// `ffmpeg -nostdin -y -v error <args> 'out'`; false when it failed.
bool FfmpegMake(const std::string& args, const std::string& out);

struct VideoProbe {
    bool ok = false;
    int32_t width = 0, height = 0;
    int64_t rateNum = 0, rateDen = 1; // frames per second as a fraction
    std::string pixFmt;
};
struct SoundProbe {
    bool present = false;
    std::string codec;
    int32_t rate = 0, channels = 0;
};
VideoProbe ProbeVideo(const std::string& path);
SoundProbe ProbeSound(const std::string& path);
// Key-frame flag of every video chunk, in file order.
std::vector<bool> KeyFrames(const std::string& path);

// Every picture the video decodes to, in `pixFmt` ("rgb24", "yuv420p", ...),
// one after the other; frameBytes is the size of one.
struct Pictures {
    std::vector<uint8_t> bytes;
    size_t frameBytes = 0;
    size_t Count() const { return frameBytes ? bytes.size() / frameBytes : 0; }
    const uint8_t* Frame(size_t i) const { return bytes.data() + i * frameBytes; }
};
// The format in which pictures of a source are compared: planar YUV stays
// as it is, anything RGB becomes rgb24 (exact for every RGB layout we use).
std::string ComparisonPixFmt(const std::string& sourcePixFmt);
Pictures DecodePictures(const std::string& path, const std::string& pixFmt, int32_t width, int32_t height);
// The same, each picture taken to RGB at its own size and then scaled to
// width x height by area averaging, as the program re-encodes a picture
// into another file's size.
Pictures DecodeScaledPictures(const std::string& path, const std::string& pixFmt, int32_t width, int32_t height);
// PSNR in dB over all bytes of two pictures; 999 when identical.
double Psnr(const uint8_t* a, const uint8_t* b, size_t bytes);

// The first sound stream decoded to interleaved signed 16-bit samples at its
// own rate and channel count.
std::vector<int16_t> DecodeSound(const std::string& path);

// "" when the checker is silent, else what it said.
std::string FfprobeWarnings(const std::string& path);
std::string FfmpegDecodeErrors(const std::string& path);
// Pictures GStreamer's avidemux delivers, through `decoder` (e.g. "jpegdec")
// or, with "", as the demuxer hands them on; -1 with `log` filled when the
// pipeline reported an error or warning.
int64_t GstPictures(const std::string& path, const std::string& decoder, std::string& log);
