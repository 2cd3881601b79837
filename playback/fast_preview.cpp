// Button 1021: the current element's key frames, from the current frame to
// the element's end, drawn straight onto the window by a thread of their own;
// then back to the frame where it started.
#include <cstring>

#include "app/app.h"
#include "display/display.h"
#include "platform/avi.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/project.h"

void (*FastPreviewShown)(uint32_t frame) = nullptr;

namespace {

ProgramThread* glhFastThread = nullptr;

// What the thread walks, taken on the window thread before it starts: the
// tables may change under a running preview only through commands that end
// it first, and the position is the window thread's (a playback started
// earlier goes on moving it).
struct FastWalk {
    uint32_t startIndex = 0;
    uint32_t playListFrSuu = 0;
    uint32_t el = 0;
    uint32_t firstInEl = 0;
};
FastWalk glFastWalk;

// Decodes element frame `index` and draws it at the frame-view size; false
// when it does not decode.
bool ShowFrame(uint32_t e, uint32_t index) {
    std::lock_guard lock(glFrameLock);
    LoadLastFrame[e] = AVIStreamGetFrame(LoadpGetFrame[e], static_cast<int32_t>(index));
    if (!LoadLastFrame[e]) return false;
    std::memcpy(FrameHeader, LoadLastFrame[e], sizeof FrameHeader);
    int32_t w = 0, h = 0;
    ShownFrameSize(e, w, h);
    WindowCanvasLock(MainWnd);
    Surface dc = WindowCanvas(MainWnd);
    dc.halftone = true;
    StretchDib(dc, 0, 0, w, h, 0, 0, LoadWidth[e], LoadHeight[e], FrameHeader, LoadLastFrame[e] + sizeof FrameHeader);
    WindowCanvasUnlock(MainWnd);
    return true;
}

} // namespace

void FastPreviewStart() {
    if (glFastState != 0) return;
    glFastState = 1;
    EnableControlGroups(false);
    glFastWalk = {glNowIndex, glPlayListFrSuu, glNowElNum, glNowIndexInNowEl};
    glhFastThread = CreateThread(FastPreviewThread);
    if (glhFastThread) return;
    EnableControlGroups(true);
    glFastState = 0;
}

void FastPreviewThread() {
    const FastWalk walk = glFastWalk;
    const uint32_t e = walk.el;
    uint32_t index = walk.firstInEl;
    while (walk.startIndex < walk.playListFrSuu - 1 && index < LoadFrSuu[e] - 1) {
        if (!ShowFrame(e, index)) break;
        if (FastPreviewShown) FastPreviewShown(index);
        index = static_cast<uint32_t>(AVIStreamFindSample(LoadpAviVideo[e], static_cast<int32_t>(index + 2), FIND_NEXT_KEY));
        if (glFastState == -1) break;
    }
    PostMessage(MainWnd, WM_FAST_PREVIEW_OVER, 0, 0);
}

void FastPreviewOver() {
    if (!glhFastThread) return;
    JoinThread(glhFastThread);
    glNowIndex = glFastWalk.startIndex;
    ResolvePlayListIndex();
    InvalidateWindow(MainWnd);
    EnableControlGroups(true);
    glFastState = 0;
}

void FastPreviewJoin() {
    if (!glhFastThread) return;
    glFastState = -1;
    FastPreviewOver();
}
