// A started program on the headless backend in a temporary working folder,
// with elements opened straight into the element table and the play list
// set segment by segment, so the writer of "new.avi" can be run alone.
#pragma once

#include "support/outside_tools.h"
#include "support/play_list_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/avi.h"

using Segment = TableSegment;

class LosslessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // An input made once per test program by `ffmpeg -y -v error <args> OUT`; "" when ffmpeg failed.
    static std::string Input(const std::string& name, const std::string& args);
    // A video-only AVI of our own AVI library whose frame i holds sizes[i]
    // bytes (a pattern of i) and is a key frame when keys[i].
    static std::string RawAvi(const std::string& name, const std::vector<uint32_t>& sizes,
                              const std::vector<bool>& keys);
    // Opens the file into the slot as the loader would; false when it failed.
    static bool OpenElement(uint32_t slot, const std::string& path);
    // glAviHeaderBuf and glMoviPos as the template step leaves them (from
    // element 0's stream unless another stream of its format is given).
    static bool MakeTemplate(AviStream* from = nullptr);
    // Everything the save needs: elements 0.. from `paths`, the play list, the template.
    static bool Prepare(const std::vector<std::string>& paths, const std::vector<Segment>& segments);

    static std::vector<uint8_t> Frame(AviStream* s, int32_t i);
    static std::vector<uint8_t> FileBytes(const std::string& path);
    static uint32_t Dword(const std::vector<uint8_t>& b, uint64_t at);
    // Frames of the video stream as ffprobe counts them.
    static int64_t FfprobeFrames(const std::string& path);
    // Buffers that GStreamer's avidemux delivers.
    static int64_t GstBuffers(const std::string& path);
    // Every output frame equals its play-list frame's source chunk, key flags too.
    static void ExpectFramesOfPlayList(const std::string& path);
    std::string BoxLog() const;

    std::string work;
    std::string previousDir;
};
