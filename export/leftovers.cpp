// What a save killed in the middle leaves behind, removed at the next start:
// the outputs' temporary files in the working folder and in every
// destination folder the program knows of, and the save's working files.
#include <string>

#include "destinations/destinations.h"
#include "export/export.h"
#include "platform/system.h"
#include "platform/window.h"

void RemoveSaveLeftovers() {
    RemoveAbandonedOutputs(".");
    std::string desktop;
    if (DesktopFolder(desktop)) RemoveAbandonedOutputs(desktop);
    if (!glHozonSakiPath.empty()) RemoveAbandonedOutputs(glHozonSakiPath);
    WindowId list = HozonSakiList();
    for (int32_t i = 0; i < ListBoxCount(list); ++i) RemoveAbandonedOutputs(ListBoxText(list, i));
    for (const char* name : {kTemplateFile, kReWriteAviFile, kReWriteWavFile, kComAviFile}) DeleteFilePath(name);
    AviHozonCleanUp();
}
