// Helpers of the codec tests: ffmpeg-made inputs, ffmpeg's own decode, and
// picture comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/avi.h"

// A fresh directory of this test program, removed at exit.
std::string TestDir();
// The real sample files, or "" when the folder is absent.
std::string SamplesDir();
// Runs the ffmpeg command line tool with these arguments (test-made paths
// only); false on a nonzero exit.
bool Ffmpeg(const std::string& args);
// Standard error of `ffmpeg -v error -i PATH -f null -` (empty = clean).
std::string FfmpegErrors(const std::string& path);
// Every picture ffmpeg decodes from the file's first video stream, as top-down BGRA.
std::vector<std::vector<uint8_t>> FfmpegPictures(const std::string& path, int width, int height);
// Every picture ffmpeg decodes from the file's first video stream, in the
// decoder's own pixel format (`frameBytes` each, a PAL8 palette included).
std::vector<std::vector<uint8_t>> FfmpegNativePictures(const std::string& path, size_t frameBytes);
// Writes an ffmpeg test pattern into PATH: "-c:v CODEC ..." given in `codecArgs`.
std::string MakeClip(const std::string& name, const std::string& codecArgs, int frames = 12,
                     const std::string& size = "96x64");

// Largest per-channel difference between a packed 32-bit bottom-up DIB and a
// top-down BGRA picture (alpha ignored); -1 when the sizes differ.
int MaxDifference(const uint8_t* dib, const std::vector<uint8_t>& topDown, int width, int height);
// PSNR in dB over the colour channels of two DIBs' pixels.
double Psnr(const uint8_t* a, const uint8_t* b, int width, int height);
// BGRA top-down picture to the pixels of a bottom-up 32-bit DIB.
std::vector<uint8_t> BottomUp(const std::vector<uint8_t>& topDown, int width, int height);

// A file's first video stream with a frame getter on it.
struct OpenVideo {
    AviFile* file = nullptr;
    AviStream* stream = nullptr;
    AviGetFrame* getter = nullptr;
    AviStreamInfo info;
    std::vector<uint8_t> format;
    int width = 0;
    int height = 0;
    int32_t start = 0;
    int32_t length = 0;

    explicit OpenVideo(const std::string& path);
    ~OpenVideo();
    // The DIB of frame `pos` (header and pixels); empty when it fails.
    std::vector<uint8_t> Frame(int32_t pos);
    // Only the pixels of that DIB.
    std::vector<uint8_t> Pixels(int32_t pos);
    std::vector<uint8_t> Chunk(int32_t pos);
};

struct Chunk {
    std::vector<uint8_t> bytes;
    bool key = false;
};
// Encodes source frames first..last the way the re-encoding writer does:
// from the decoder's own pictures, or (viaPixels) from their RGB only.
std::vector<Chunk> EncodeRange(OpenVideo& src, int32_t first, int32_t last, std::vector<uint8_t>& outFormat,
                               bool viaPixels = false);
