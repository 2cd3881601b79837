// A headless platform in a temporary working folder, with a stand-in main
// window holding the destination list 1060 and the destination window.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/types.h"

class DestTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Absolute path inside the temporary folder.
    std::string Abs(const std::string& relative) const { return root + "/" + relative; }
    // Makes a folder (and its parents) inside the temporary folder; returns its absolute path.
    std::string MakeFolder(const std::string& relative) const;
    void WriteFile(const std::string& path, const std::string& bytes) const;
    std::string ReadFile(const std::string& path) const;
    bool Exists(const std::string& path) const;

    // Restarts the platform; desktop "" = the desktop cannot be determined.
    void StartPlatform(const std::string& desktopFolder);
    void CreateMainWindow();
    void CreateHozonWindow();
    void DestroyWindows();
    // A fresh platform whose desktop cannot be determined, with a new main
    // window and, when asked, a new destination window.
    void RestartWithoutDesktop(bool withHozonWindow);

    std::vector<std::string> Entries() const;
    std::string Selected() const; // "<none>" when nothing is selected
    void ChooseEntry(int32_t index); // as a click: select, then LBN_SELCHANGE
    void Click(WindowId window, int32_t id);
    void TypeFolder(const std::string& text);
    void Drop(const std::vector<std::string>& paths);
    std::vector<std::string> MessageTexts() const;

    std::string root;    // the temporary working folder
    std::string desktop; // its desktop folder
    std::string previousDir;
};
