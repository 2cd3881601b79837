// A started program on the headless backend in a temporary working folder,
// with the main window in its wide layout, and helpers that fill element
// slots without files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Fills a slot as the loader would, without a file: frames at fps, 640 x 480.
    static void FakeElement(uint32_t slot, uint32_t frames, double fps = 30.0);
    // Opens an AVI into the slot as the loader would (file, streams, frame
    // getter) and fills the slot like FakeElement; false when it failed.
    static bool OpenElement(uint32_t slot, const std::string& path);
    // Inserts frames [start, start + count) of the slot at the current position.
    static void Insert(uint32_t slot, uint32_t start, uint32_t count);
    // One element of `frames` frames in slot 0, cut at each index given.
    static void OneElementCutAt(uint32_t frames, const std::vector<uint32_t>& cuts);
    // Element 1 of `frames` frames inserted whole with the position at `at`.
    static void InsertSecondAt(uint32_t frames, uint32_t at);
    // 10, 20, .. below `end`.
    static std::vector<uint32_t> EveryTen(uint32_t end);
    static void MoveTo(uint32_t index);

    static std::vector<uint32_t> Marks();
    static std::vector<uint32_t> Elements();
    static std::vector<uint32_t> Starts();
    static std::string Text(int32_t id);
    static void Click(int32_t id);

    // Writes an AVI with the ffmpeg command-line tool; "" when it failed.
    std::string MakeAvi(const std::string& name, const std::string& ffmpegArgs) const;

    std::string root;
    std::string previousDir;
};
