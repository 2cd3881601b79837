// The personal setting that keeps the window and the project after a save,
// so that one start can save several cuts.
#include <string>

#include "app/app.h"
#include "destinations/destinations.h"

namespace {
std::string StayFile() { return std::string(kSettingsFolder) + "/保存後も閉じない.txt"; }
}

void StayAfterSaveLoad() {
    std::string text;
    glStayAfterSave = FileReadAll(StayFile(), text) && text.rfind('1', 0) == 0;
}

void StayAfterSaveToggle() {
    glStayAfterSave = !glStayAfterSave;
    const std::string text = glStayAfterSave ? "1\r\n" : "0\r\n";
    FileWriteMy2(StayFile(), text.data(), text.size());
}
