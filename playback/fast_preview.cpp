// Button 1021: the current element's key frames, from the current frame to
// the element's end, drawn straight onto the window by a thread of their own;
// then back to the frame where it started.
//
// Key frames decode without their predecessors, so the pictures after the
// one on screen are decoded and scaled at the same time, each by a helper
// with a frame getter of its own.  The element's getter stays the frame
// view's, and the preview is not held to the speed of one decoder.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "display/display.h"
#include "platform/avi.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/project.h"

void (*FastPreviewShown)(uint32_t frame) = nullptr;

namespace {

constexpr uint32_t kHelpersMost = 4;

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

// One helper's picture at the frame-view size.  While `ready` it belongs to
// the preview thread, otherwise to its helper.
struct Picture {
    AviGetFrame* getter = nullptr;
    std::vector<uint32_t> pixels;
    Surface scaled;
    uint8_t header[40] = {};
    bool ok = false;
    bool ready = false;
};

struct Helpers {
    std::mutex mutex;
    std::condition_variable changed;
    bool quit = false;
    std::vector<uint32_t> frames; // the element frames to show, in order
    std::vector<Picture> pictures;
    std::vector<std::thread> threads;
};

// The element frames the preview shows: the current one, then each first key
// frame at least two frames further on, up to the element's end.  A failed
// search ends the walk like the end of the element.
std::vector<uint32_t> WalkFrames(const FastWalk& walk) {
    std::vector<uint32_t> frames;
    const uint32_t e = walk.el;
    if (walk.startIndex >= walk.playListFrSuu - 1) return frames;
    for (uint32_t index = walk.firstInEl; index < LoadFrSuu[e] - 1;) {
        frames.push_back(index);
        index = static_cast<uint32_t>(AVIStreamFindSample(LoadpAviVideo[e], static_cast<int32_t>(index + 2), FIND_NEXT_KEY));
    }
    return frames;
}

void MakePicture(Picture& p, uint32_t e, uint32_t frame) {
    const uint8_t* dib = AVIStreamGetFrame(p.getter, static_cast<int32_t>(frame));
    p.ok = dib != nullptr;
    if (!p.ok) return;
    std::memcpy(p.header, dib, sizeof p.header);
    StretchDib(p.scaled, 0, 0, p.scaled.width, p.scaled.height, 0, 0, LoadWidth[e], LoadHeight[e], dib,
               dib + sizeof p.header);
}

// Helper i makes pictures i, i + n, i + 2n, ... of the walk, each once the
// preview has shown the one before it.
void HelperRun(Helpers& h, size_t i, uint32_t e) {
    Picture& p = h.pictures[i];
    for (size_t n = i; n < h.frames.size(); n += h.pictures.size()) {
        {
            std::unique_lock lock(h.mutex);
            h.changed.wait(lock, [&] { return !p.ready || h.quit; });
            if (h.quit) return;
        }
        MakePicture(p, e, h.frames[n]);
        {
            std::lock_guard lock(h.mutex);
            p.ready = true;
        }
        h.changed.notify_all();
    }
}

void OpenPictures(Helpers& h, uint32_t e) {
    int32_t w = 0, ht = 0;
    ShownFrameSize(e, w, ht);
    size_t count = std::min<size_t>({kHelpersMost, std::max(1u, std::thread::hardware_concurrency() / 2), h.frames.size()});
    h.pictures.resize(count);
    for (Picture& p : h.pictures) {
        p.getter = AVIStreamGetFrameOpen(LoadpAviVideo[e], 1);
        p.pixels.assign(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(ht, 0)), 0);
        p.scaled = Surface{w, ht, p.pixels.empty() ? nullptr : p.pixels.data()};
        p.scaled.halftone = true;
    }
}

// False when a helper could not have a thread of its own; the preview then
// ends without a picture.
bool StartHelpers(Helpers& h, uint32_t e) {
    try {
        for (size_t i = 0; i < h.pictures.size(); ++i) h.threads.emplace_back(HelperRun, std::ref(h), i, e);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void StopHelpers(Helpers& h) {
    {
        std::lock_guard lock(h.mutex);
        h.quit = true;
    }
    h.changed.notify_all();
    for (std::thread& t : h.threads) t.join();
    for (Picture& p : h.pictures) AVIStreamGetFrameClose(p.getter);
}

void ShowPicture(const Picture& p) {
    std::lock_guard lock(glFrameLock);
    std::memcpy(FrameHeader, p.header, sizeof FrameHeader);
    WindowCanvasGuard guard(MainWnd);
    BitBlt(guard.Canvas(), 0, 0, p.scaled.width, p.scaled.height, p.scaled, 0, 0);
}

// Shows the walk's pictures in order, up to one that did not decode or a
// stop request.
void ShowWalk(Helpers& h) {
    for (size_t n = 0; n < h.frames.size(); ++n) {
        Picture& p = h.pictures[n % h.pictures.size()];
        {
            std::unique_lock lock(h.mutex);
            h.changed.wait(lock, [&] { return p.ready; });
        }
        if (!p.ok) return;
        ShowPicture(p);
        if (FastPreviewShown) FastPreviewShown(h.frames[n]);
        {
            std::lock_guard lock(h.mutex);
            p.ready = false;
        }
        h.changed.notify_all();
        if (glFastState == -1) return;
    }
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
    Helpers h;
    h.frames = WalkFrames(walk);
    OpenPictures(h, walk.el);
    if (StartHelpers(h, walk.el)) ShowWalk(h);
    StopHelpers(h);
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
