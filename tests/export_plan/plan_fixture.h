// The started program of the media tests, with what the planning and
// re-encoding tests look at: which source frame each play-list frame shows,
// the chunks of a file, and ffmpeg's view of a file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media/media_fixture.h"
#include "support/outside_tools.h"

class PlanTest : public ProgramTest {
protected:
    void TearDown() override;

    // 60 frames of 64x48 at 30 fps, MPEG-4 with a key frame every 10 frames.
    static std::string GopClip();
    // Drops a copy of `source` named `name`; its element slot, or -1.
    int32_t Load(const std::string& source, const std::string& name);
    static void CutAt(uint32_t index);
    static void DeleteSegmentAt(uint32_t index);
};

// (source element, source frame) of every play-list frame; a piece's frames
// are traced back to the element they were re-encoded from.
std::vector<std::pair<uint32_t, uint32_t>> PlayedFrames();
// Frame count of the video stream of `path`; -1 when it does not open.
int32_t VideoFrames(const std::string& path);
// Compressed chunks of a video stream and whether each is a key frame.
struct Chunk {
    std::vector<uint8_t> bytes;
    bool key = false;
};
std::vector<Chunk> ReadChunks(AviStream* video, int32_t from, int32_t to);
std::vector<Chunk> ReadChunks(const std::string& path);
// One video stream of these chunks under the given stream header and format block.
bool WriteVideo(const std::string& path, const AviStreamInfo& info, const std::vector<uint8_t>& format,
                const std::vector<Chunk>& chunks);
// Every picture ffmpeg decodes from the file, each width * height * 3 bytes of RGB.
std::vector<std::string> FfmpegRgb(const std::string& path, int width, int height);
// A file's video stream with a frame getter on it.
struct DecodedVideo {
    AviStream* stream = nullptr;
    AviGetFrame* getter = nullptr;
    explicit DecodedVideo(const std::string& path);
    ~DecodedVideo();
    std::string Pixels(int32_t pos); // "" when the frame fails
};
// The RGB colour bytes of a packed 32-bit DIB's pixels; "" for nullptr.
std::string DibPixels(const uint8_t* dib);
// PSNR in dB of two RGB pictures of equal size; 99 when identical.
double Psnr(const std::string& a, const std::string& b);
