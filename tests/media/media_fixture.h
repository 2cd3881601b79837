// A started program on the headless backend in a temporary working folder,
// with AVI inputs made by the ffmpeg command-line tool.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/types.h"

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An AVI made once per test program under `name` by
    // `ffmpeg -y -v error <args> OUT`; "" when ffmpeg failed.
    static std::string MakeAvi(const std::string& name, const std::string& args);
    // A small 30 fps MJPEG clip without sound, made once.
    static std::string SmallClip();
    // A copy of the small clip under this name in the working folder.
    std::string Clip(const std::string& name) const;
    // A copy of `source` at `path` with every occurrence of `from` replaced by `to`.
    static std::string PatchedCopy(const std::string& source, const std::string& path, const std::string& from,
                                   const std::string& to);
    static std::string SamplePath(const std::string& name); // "" when the samples are absent

    // Drops the paths on the main window at a client point and handles the drop.
    void Drop(const std::vector<std::string>& paths, Point at);
    void Drop(const std::vector<std::string>& paths);
    // A point on the band, over play-list index `index`.
    Point BandPoint(int32_t x) const;

    std::vector<std::string> Captions() const;
    std::vector<std::string> Texts() const;
    // "caption | text" of every box, for failure output.
    std::string BoxLog() const;
    std::string ElementPath(uint32_t kukan) const;

    std::string work; // the current directory of the program
    std::string previousDir;
};

// Snapshot of the project tables that a refused load must leave alone.
struct ProjectSnapshot {
    uint32_t kukanSuu, markSuu, playListFrSuu, loadedCount, nowIndex, nowKukanNum, nowElNum;
    std::vector<uint32_t> marks, elNums, starts;
    static ProjectSnapshot Take();
    bool operator==(const ProjectSnapshot&) const = default;
};
