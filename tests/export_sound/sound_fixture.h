// A started program on the headless backend in a temporary working folder,
// with AVI inputs made by the ffmpeg command-line tool, a destination folder
// and helpers that read outputs back with ffmpeg.
#pragma once

#include "support/outside_tools.h"
#include "support/play_list_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A copy of `source` in the working folder under `name` (`source` itself
    // when it is there already), dropped on the main window; its element
    // slot, or -1 when it did not load.
    int32_t Load(const std::string& source, const std::string& name);

    using Segment = TableSegment;
    // "new.avi" as the lossless writer leaves it: element el's video stream.
    static bool MakeNewAvi(uint32_t el);
    // Bytes of element el's PCM from the sample where frame `from` starts to the one of frame `to`.
    static std::string ElementSound(uint32_t el, uint32_t from, uint32_t to);

    std::vector<std::string> DestFiles() const;
    std::string BoxLog() const;

    std::string work; // the program's current directory
    std::string dest; // glHozonSakiPath
    std::string previousDir;
};

// An AVI made once per test program by `ffmpeg -y -v error <args> OUT`; "" when ffmpeg failed.
std::string MakeAvi(const std::string& name, const std::string& args);
std::string SamplePath(const std::string& name); // "" when the samples are absent
std::string ReadBytes(const std::string& path);
// The first sound stream of `path` decoded by ffmpeg to 16-bit little-endian PCM in its own rate and channels.
std::string DecodedSound(const std::string& path);
// `ffprobe` entry of the first stream of `type` ("a" or "v"), e.g. "sample_rate"; "" when none.
std::string StreamEntry(const std::string& path, const std::string& type, const std::string& entry);
uint32_t Le32At(const std::string& bytes, size_t at);
uint16_t Le16At(const std::string& bytes, size_t at);
