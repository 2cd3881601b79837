// The whole program on the headless backend in a temporary working folder,
// driven as a user would: drop files, cut, delete, press a save button.
// What it saved is judged by the outside tools (output_checks.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Frames [start, start + count) of a source file, in play-list order.
struct Span {
    std::string source;
    uint32_t start = 0;
    uint32_t count = 0;
    bool operator==(const Span&) const = default;
};
using PlayList = std::vector<Span>;

class SaveProgram : public ::testing::Test {
public:
    // Inputs are made once per test program, in a folder that outlives the
    // tests' working folders.
    static std::string InputPath(const std::string& name);

protected:
    void SetUp() override;
    void TearDown() override;

    void Drop(const std::vector<std::string>& paths);
    // Cuts the play list at `index` (the "区切る" button's routine).
    void CutAt(uint32_t index);
    // Deletes the segment that holds play-list frame `index`.
    void DeleteSegmentAt(uint32_t index);
    // What the segment table shows now.
    PlayList Segments() const;
    // Presses save button `id` (1018 save, 1026 split save).
    void PressSave(int32_t id);
    // The AVI files in the destination folder, in the order they were written.
    std::vector<std::string> Outputs() const;
    // "caption | text" of every box shown, for failure output.
    std::string BoxLog() const;

    std::string work;
    std::string desktop;
};
