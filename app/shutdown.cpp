// Shutdown: settings, media objects, surfaces, working files, the working
// folder; then the quit message.
#include <string>
#include <vector>

#include "app/app.h"
#include "destinations/destinations.h"
#include "display/display.h"
#include "export/export.h"
#include "media/audio.h"
#include "platform/avi.h"
#include "platform/system.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/project.h"

namespace {
// The copies a save makes of a file named `base`.
void DeleteDroppedCopies(const std::string& base) {
    DeleteFilePath(base + "DroppedCopy.avi");
    DeleteFilePath(base + "DroppedCopy.aviVideo.avi");
    DeleteFilePath(base + "DroppedCopy.aviAudio.wav");
}

void DeleteElementWorkingFiles(int32_t slot) {
    if (!LoadPath[slot].empty()) DeleteDroppedCopies(PathFindFileName(LoadPath[slot]));
}

// The save's working files, and the re-encoding writer's pair, which only
// shutdown deletes.
void DeleteCommonWorkingFiles() {
    DeleteFilePath(kReWriteAviFile);
    DeleteFilePath(kReWriteWavFile);
    AviHozonCleanUp();
}

void ReleaseSurfacesAndBuffers() {
    for (int32_t slot = 0; slot < kMaxElements; ++slot) {
        if (glMotoDC[slot].hdc) ReleaseFileMapDC(glMotoDC[slot]);
    }
    ReleaseFileMapDC(glMainWndMemDC);
    for (int32_t k = 0; k < kMaxKukan; ++k) {
        if (glhKukanBmpDC[k].hdc) ReleaseFileMapDC(glhKukanBmpDC[k]);
    }
}
}

// Deleting an entry never follows a link (DeleteFilePath removes the link
// itself), and a folder that is a link is removed as a link, never entered:
// what it points to is someone else's.
void ClearFolder(const std::string& folder) {
    if (IsSymbolicLink(folder)) {
        DeleteFilePath(folder);
        return;
    }
    std::vector<std::string> names;
    if (!ListFolder(folder, names)) return;
    for (const std::string& name : names) DeleteFilePath(folder + "/" + name);
    RemoveFolder(folder);
}

void AppShutdown() {
    // The device must not go on playing a buffer that is about to go, nor a
    // tick run on released tables.
    PlaybackHalt();
    WaveOutShut();
    DestroyWindow(HozonWnd);
    HozonWnd = 0;
    DestinationsSaveAtExit();
    SaveWndPos(std::string(kSettingsFolder) + (glNarrowMode ? "/MainWndPos細.txt" : "/MainWndPos.txt"), MainWnd);
    for (int32_t slot = 0; slot < kMaxElements; ++slot) {
        ReleaseElementHandles(slot);
        ReleaseWave(slot);
        DeleteElementWorkingFiles(slot);
    }
    DeleteCommonWorkingFiles();
    DeleteUiFont(glPromptFont);
    ReleaseSurfacesAndBuffers();
    ClearFolder(kFileMapFolder);
    DeleteUiFont(glControlFont);
    DeleteUiFont(glDestFont);
    PostQuitMessage(0);
}
