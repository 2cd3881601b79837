// Dropped files: sorted by the hidden list box 1012, then loaded one by one.
#include <algorithm>
#include <cctype>

#include "app/shell.h"
#include "media/media.h"
#include "platform/avi.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/editing.h"
#include "project/project.h"

uint32_t DropFileCount = 0;
uint32_t DropFileIdx = 0;
std::vector<uint8_t> glAviHeaderBuf;

namespace {

// From the last dot of the file name on, dot included; "" without a dot.
std::string PathFindExtension(const std::string& path) {
    size_t name = path.find_last_of('/');
    name = name == std::string::npos ? 0 : name + 1;
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < name) return "";
    return path.substr(dot);
}

bool IsAviExtension(const std::string& ext) {
    if (ext.size() != 4) return false;
    std::string lower = ext;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == ".avi";
}

void ListDroppedFiles(DropId drop, WindowId list) {
    std::vector<std::string> files = DragQueryFiles(drop);
    DropFileCount = static_cast<uint32_t>(std::min<size_t>(files.size(), kMaxDropFiles));
    ListBoxReset(list);
    for (uint32_t i = 0; i < DropFileCount; ++i) ListBoxAdd(list, files[i]);
}

// Only the element on view keeps its decoder: many dropped recordings would
// otherwise hold a decoder's pictures and threads each.  Another element's
// decoder opens again when its frames are asked.
void RestOtherElements() {
    for (uint32_t slot = 0; slot < uint32_t(kMaxElements); ++slot)
        if (LoadpGetFrame[slot] && slot != glNowElNum) AviGetFrameRest(LoadpGetFrame[slot]);
}

void LoadDroppedFiles(WindowId list, Point point) {
    for (DropFileIdx = 0; DropFileIdx < DropFileCount; ++DropFileIdx) {
        std::string path = ListBoxText(list, static_cast<int32_t>(DropFileIdx));
        if (!IsAviExtension(PathFindExtension(path))) {
            MessageBox(MainWnd, "（‘ v‘）/　ファイル形式とドロップする位置が違います。", "まちがいドロップ", MB_TOPMOST);
            return;
        }
        WaitCursorSet();
        glAviHeaderBuf.assign(kAviHeaderBufSize, 0);
        if (!AviLoad(path, point)) {
            WaitCursorEnd();
            return;
        }
        RestOtherElements();
        EnableControlGroups(true);
        WaitCursorEnd();
    }
}

} // namespace

// A load fills element and segment tables that a running preview or
// playback reads.
void AviDrop(DropId drop) {
    PlaybackHalt();
    PlayListChange change;
    WindowId list = GetDlgItem(MainWnd, IDC_SORT_LIST);
    ListDroppedFiles(drop, list);
    LoadDroppedFiles(list, DragQueryPoint(drop));
    DragFinish(drop);
}
