// Working-file names, output names and moving a finished file into the
// destination.
#include <climits>
#include <string>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "export/export.h"
#include "platform/system.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

size_t gNameMax = NAME_MAX;
size_t gPathMax = PATH_MAX - 1;

// The name without its last four characters (".avi" of every name the
// program loads, whatever its case).
std::string CutFour(const std::string& name) { return name.size() > 4 ? name.substr(0, name.size() - 4) : ""; }

bool TooLong(const std::string& path) { return path.size() > gPathMax || PathFindFileName(path).size() > gNameMax; }

void ShowTooLong() {
    MessageBox(MainWnd, "保存するファイルの名前が長すぎます。保存先か名前を変えてください。", "ZelkamEdit",
               MB_OK | MB_TOPMOST | MB_ICONERROR);
}

// Grows `path` (which ends in suffix) by one `letter` before the suffix while
// a file of that name exists.  "" when it grows past the limits.
std::string FirstFree(std::string path, const std::string& letter, const std::string& suffix,
                      bool (*taken)(const std::string&)) {
    for (;;) {
        if (TooLong(path)) {
            ShowTooLong();
            return "";
        }
        if (!taken(path)) return path;
        path = path.substr(0, path.size() - suffix.size()) + letter + suffix;
    }
}

bool NameTaken(const std::string& path) { return FileExists(path); }

bool BaseTaken(const std::string& base) {
    return FileExists(base) || FileExists(base + "Video.avi") || FileExists(base + "Audio.wav");
}

std::string InDestination(const std::string& name) { return glHozonSakiPath + "/" + name; }

// A typed name is a file name, never a path: "/" or a name of "." or ".."
// would put the output outside the destination.
bool TypedNameUsable(const std::string& text) {
    return text.find('/') == std::string::npos && text != "." && text != "..";
}

// The name the outputs are made from: the typed name, else the element's
// file name without its last four characters.  False after the box when the
// typed name is a path.
bool OutputBase(const std::string& typed, uint32_t el, std::string& base) {
    if (!TypedNameUsable(typed)) {
        MessageBox(MainWnd, "保存ファイル名に「/」は使えません。名前だけを入れてください。", "ZelkamEdit",
                   MB_OK | MB_TOPMOST | MB_ICONERROR);
        return false;
    }
    base = typed.empty() ? CutFour(PathFindFileName(LoadPath[el])) : typed;
    return true;
}

std::string TypedSaveName() { return GetWindowText(GetDlgItem(MainWnd, IDC_SAVE_NAME)); }

} // namespace

uint32_t glHozonMotoEl;

// An element held only for undo is no longer in the play list.
void ChooseHozonMotoEl() {
    bool firstInPlayList = LoadpAviFile[0] && !ElementHeldForUndo(0);
    glHozonMotoEl = firstInPlayList || glKukanSuu == 0 ? 0 : glKukanElNum[0];
}

std::string ShortFileName(uint32_t num) { return "Short" + std::to_string(num) + ".avi"; }

void SetOutputNameLimits(size_t nameMax, size_t pathMax) {
    gNameMax = nameMax;
    gPathMax = pathMax;
}

std::string HozonOutputName() {
    std::string base;
    if (!OutputBase(TypedSaveName(), glHozonMotoEl, base)) return "";
    return FirstFree(InDestination(base + "E.avi"), "E", ".avi", NameTaken);
}

std::string StreamEditOutputName(const std::string& fieldText, uint32_t el) {
    std::string t;
    if (!OutputBase(fieldText, el, t)) return "";
    return FirstFree(InDestination(t + "e.avi"), "0", ".avi", NameTaken);
}

std::string SeparationBase() {
    std::string base;
    if (!OutputBase(TypedSaveName(), glHozonMotoEl, base)) return "";
    return FirstFree(InDestination(base + "E"), "E", "", BaseTaken);
}

bool FileToDeskTopFileNamePlusE(const std::string& path) {
    if (!FileExists(path)) return false;
    std::string to = HozonOutputName();
    if (to.empty()) return false;
    if (!MoveFileCopyAllowed(path, to)) return false;
    glLastSaveOutput = to;
    return true;
}
