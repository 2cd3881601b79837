// The current destination, the destination list and its settings files.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "platform/system.h"
#include "platform/window.h"

std::string glHozonSakiPath;

WindowId HozonSakiList() { return GetDlgItem(MainWnd, IDC_DEST_LIST); }

void HozonSakiListAdd(std::string_view folder) {
    if (folder.empty()) return;
    ListBoxAdd(HozonSakiList(), folder);
}

void HozonSakiListSelect(std::string_view folder) {
    // The empty text would select whatever entry is searched first, which
    // then shows as the choice and is saved as it at exit.
    if (folder.empty()) return;
    WindowId list = HozonSakiList();
    int32_t count = ListBoxCount(list);
    // An exact entry wins: a prefix search from the second entry would pick
    // "/v/ab" for "/v/a", and that choice would be saved as the selection.
    for (int32_t i = 0; i < count; ++i) {
        if (ListBoxText(list, i) != folder) continue;
        ListBoxSetCurSel(list, i);
        return;
    }
    ListBoxSelectString(list, 0, folder);
}

bool HozonSakiTest(std::string_view folder) {
    // An empty or relative folder names no place the user chose; probing it
    // would test "/" or the program's own working folder.
    if (folder.empty() || folder.front() != '/') return false;
    std::string probe = std::string(folder) + "/TEST.txt";
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = open(probe.c_str(), flags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        return true;
    }
    if (errno != EEXIST) return false;
    // Someone else's TEST.txt: opening it without truncation leaves it as it was.
    fd = open(probe.c_str(), flags);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool HozonSakiCheck() {
    if (HozonSakiTest(glHozonSakiPath)) return true;
    std::string desktop;
    if (!DesktopFolder(desktop)) desktop.clear();
    glHozonSakiPath = desktop;
    bool usable = !desktop.empty() && HozonSakiTest(desktop);
    if (!usable) {
        MessageBox(MainWnd, "保存先を指定してください。", "ZelkamEdit", MB_OK | MB_TOPMOST);
        ShowHozonWindow();
    }
    HozonSakiListAdd(glHozonSakiPath);
    return usable;
}

void DestinationsStartupLoad() {
    ListBoxLoadFromFile(HozonSakiList(), kHozonSakiListFile);
    std::string selection;
    FileReadLine(selection, kHozonSakiSelFile, 0);
    HozonSakiListSelect(selection);
    glHozonSakiPath = selection;
    HozonSakiCheck();
}

void DestinationsSaveAtExit() {
    WindowId list = HozonSakiList();
    ListBoxSaveToFile(list, kHozonSakiListFile);
    std::string selection = SettingsLineAsRead(ListBoxGetSelText(list));
    FileWriteMy2(kHozonSakiSelFile, selection.data(), selection.size());
}

void HozonSakiListSelChange() {
    WindowId list = HozonSakiList();
    int32_t sel = ListBoxCurSel(list);
    if (sel < 0) return;
    glHozonSakiPath = ListBoxText(list, sel);
}

void HozonSakiListDelete() {
    WindowId list = HozonSakiList();
    int32_t sel = ListBoxCurSel(list);
    if (sel < 0) return;
    ListBoxDelete(list, sel);
}
